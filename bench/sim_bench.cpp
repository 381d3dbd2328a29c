// sim_bench.cpp - Speed of the physics step per phase on synthetic worlds of 1,000 to 10,000
// parts: anchored plates (half of them turned), free boxes falling onto them and onto each
// other, welded pairs, ropes, springs and align constraints. Prints the mean and the 99th
// percentile of each phase over the frames, in microseconds.
//
// usage: sim_bench [FRAMES] [N ...]   (defaults: 600 frames; 1000 2000 5000 10000 parts)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "body.h"
#include "engine.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "simscene.h"

namespace {

void set_ref(Instance *inst, const char *prop, Instance *target) {
  if (PropSlot *s = prop_get(inst, prop_intern(prop))) s->ref = target;
}

void set_num(Instance *inst, const char *prop, double v) {
  if (PropSlot *s = prop_get(inst, prop_intern(prop))) s->v[0] = v;
}

Instance *attach(Scene *sc, Instance *part) {
  return scene_new(sc, "Attachment", "att", part);
}

// One cell of the world: an anchored plate, four free boxes above it; every second cell welds
// its upper two boxes, every fourth hangs its top box from a rope or a spring, every eighth
// aligns a box to a point.
void build_world(Scene *sc, int n) {
  std::string err;
  scene_load(sc, "dt 0.016666668\n", &err);
  int cells = n / 5;
  int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
  for (int c = 0; c < cells; c++) {
    float x = static_cast<float>(c % side) * 12, z = static_cast<float>(c / side) * 12;
    Instance *plate = scene_new(sc, "Part", "plate", nullptr);
    plate->anchored = 1;
    plate->position[0] = x, plate->position[1] = 0, plate->position[2] = z;
    plate->size[0] = 8, plate->size[1] = 1, plate->size[2] = 8;
    if (c % 2) plate->orientation[1] = 15;
    Instance *box[4];
    for (int k = 0; k < 4; k++) {
      box[k] = scene_new(sc, "Part", "box", nullptr);
      box[k]->position[0] = x + (k % 2 ? 1.5f : -1.5f);
      box[k]->position[1] = 3 + 3.0f * k;
      box[k]->position[2] = z + (k < 2 ? 0.5f : -0.5f);
      box[k]->size[0] = box[k]->size[1] = box[k]->size[2] = 2;
      box[k]->orientation[1] = static_cast<float>(k * 10);
    }
    if (c % 2 == 0) {
      Instance *w = scene_new(sc, "WeldConstraint", "weld", box[2]);
      set_ref(w, "Part0", box[2]);
      set_ref(w, "Part1", box[3]);
    }
    if (c % 4 == 1 || c % 4 == 3) {
      Instance *top = scene_new(sc, "Attachment", "anchor", plate);
      const char *cls = c % 4 == 1 ? "RopeConstraint" : "SpringConstraint";
      Instance *con = scene_new(sc, cls, "con", plate);
      set_ref(con, "Attachment0", top);
      set_ref(con, "Attachment1", attach(sc, box[3]));
      set_num(con, c % 4 == 1 ? "Length" : "FreeLength", 8);
      if (c % 4 == 3) set_num(con, "Stiffness", 40);
    }
    if (c % 8 == 5) {
      Instance *ap = scene_new(sc, "AlignPosition", "align", box[0]);
      set_ref(ap, "Attachment0", attach(sc, box[0]));
      set_num(ap, "Mode", 0);
      if (PropSlot *s = prop_get(ap, prop_intern("Position"))) {
        s->v[0] = x, s->v[1] = 6, s->v[2] = z;
      }
    }
  }
}

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

} // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 600;
  std::vector<int> sizes;
  for (int i = 2; i < argc; i++) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 2000, 5000, 10000};
  if (frames < 1) frames = 1;
  g_sim_timing = 1;
  printf("# physics step per phase, microseconds over %d frames of 1/60 s\n", frames);
  printf("%-7s %-10s %10s %10s\n", "parts", "phase", "mean", "p99");
  for (int n : sizes) {
    Scene sc;
    build_world(&sc, n);
    std::vector<double> t[SIM_PH_COUNT + 1];
    int parts = 0;
    for (Instance *inst : sc.all) parts += inst->is_part;
    for (int f = 1; f <= frames; f++) {
      int64_t t0 = sim_now_ns();
      scene_step(&sc, f);
      int64_t total = sim_now_ns() - t0;
      for (int p = 0; p < SIM_PH_COUNT; p++) t[p].push_back(g_sim_phase_ns[p] / 1000.0);
      t[SIM_PH_COUNT].push_back(total / 1000.0);
    }
    for (int p = 0; p <= SIM_PH_COUNT; p++) {
      double mean = 0;
      for (double v : t[p]) mean += v;
      mean /= frames;
      printf("%-7d %-10s %10.1f %10.1f\n", parts, p < SIM_PH_COUNT ? sim_phase_names[p] : "step",
             mean, pct(t[p], 0.99));
    }
    scene_free(&sc);
  }
  return 0;
}
