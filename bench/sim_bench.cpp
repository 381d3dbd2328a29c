// sim_bench.cpp - Speed of the physics step per phase on synthetic worlds of 1,000 to 50,000
// parts: anchored plates and posts (some turned), free boxes falling onto them, welded pairs,
// motor hinges, ropes, springs and align constraints. Prints the mean and the 99th
// percentile of each phase over the frames, in microseconds, and the step's thread CPU time
// ('step-cpu'). A local character walks across each world (through the plates, posts and loose
// boxes) and its controller is timed apart.
//
// Then the 1,000-part world again with ten non-player humanoids walking and two falling as
// ragdolls, and the path finder on a full 200 x 200 grid whose goal cannot be reached.
//
// A size written rN (r20000) is the world at rest (build_world with rest set) instead, without a
// character, stepped 60 frames before the measured ones.
//
// After the worlds: the log-log slope of the step's thread CPU time between each two sizes of
// the plain worlds measured one after the other, and over the whole range from 10,000 parts
// up; each world at rest against the plain world of its size, when both ran.
//
// usage: sim_bench [FRAMES] [N | rN ...]
//   (defaults: 600 frames; 1000 2000 5000 10000 20000 30000 50000 parts, r10000 r20000 r50000)
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "body.h"
#include "character.h"
#include "contacts.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "simscene.h"
#include "state.h"

namespace {

void set_ref(Instance *inst, const char *prop, Instance *target) {
  if (PropSlot *s = prop_edit(inst, prop_intern(prop))) s->ref = target;
}

void set_num(Instance *inst, const char *prop, double v) {
  if (PropSlot *s = prop_edit(inst, prop_intern(prop))) s->v[0] = v;
}

Instance *attach(Scene *sc, Instance *part) {
  return scene_new(sc, "Attachment", "att", part);
}

// One cell of ten parts: an anchored plate with six anchored posts round it (one of them, and
// every eighth plate, turned) and a lamp above it; a free box falls onto the plate with a
// smaller non-colliding box welded on top (a motor hinge instead in every eighth cell). Every
// fourth cell hangs the small box from the lamp by a rope, every fourth pulls the box up by a
// spring, every eighth aligns the box to a point above the plate. So a tenth of the parts are
// free and collide, as in a built world with some loose props.
Instance *part(Scene *sc, float x, float y, float z, float sx, float sy, float sz, int anchored) {
  Instance *p = scene_new(sc, "Part", "p", nullptr);
  p->position[0] = x, p->position[1] = y, p->position[2] = z;
  p->size[0] = sx, p->size[1] = sy, p->size[2] = sz;
  p->anchored = anchored;
  return p;
}

// With rest set, the world at rest: the same anchored plates, posts and lamps, and each box
// standing on its plate with the small one welded on top, no ropes, springs, motors or aligns.
// The bench steps it a second before it measures, so every box has come to rest: what is left
// to pay for is parts that do not move.
void build_world(Scene *sc, int n, bool rest) {
  std::string err;
  scene_load(sc, "dt 0.016666668\n", &err);
  int cells = n / 10;
  int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
  for (int c = 0; c < cells; c++) {
    float x = static_cast<float>(c % side) * 16, z = static_cast<float>(c / side) * 16;
    Instance *plate = part(sc, x, 0, z, 8, 1, 8, 1);
    if (c % 8 == 0) plate->orientation[1] = 15;
    for (int k = 0; k < 6; k++) {
      float px = x + (k < 3 ? -6.0f : 6.0f), pz = z + static_cast<float>(k % 3 - 1) * 5;
      Instance *post = part(sc, px, 2, pz, 1, 4, 1, 1);
      if (k == 0) post->orientation[1] = 45;
    }
    Instance *lamp = part(sc, x, 14, z, 1, 1, 1, 1);
    const float lift = rest ? -2.5f : static_cast<float>(c % 5); // at rest the box stands on the plate
    Instance *box = part(sc, x, 4 + lift, z, 2, 2, 2, 0);
    box->orientation[1] = static_cast<float>(c % 7) * 5;
    Instance *top = part(sc, x, 5.5f + lift, z, 1, 1, 1, 0);
    top->can_collide = 0;
    if (c % 8 == 3 && !rest) {
      Instance *h = scene_new(sc, "HingeConstraint", "hinge", box);
      Instance *a0 = attach(sc, box), *a1 = attach(sc, top);
      if (PropSlot *s = prop_edit(a0, prop_intern("Position"))) s->v[1] = 1;
      set_ref(h, "Attachment0", a0);
      set_ref(h, "Attachment1", a1);
      set_num(h, "ActuatorType", 1);
      set_num(h, "AngularVelocity", 3);
      set_num(h, "MotorMaxTorque", 100);
    } else {
      Instance *w = scene_new(sc, "WeldConstraint", "weld", box);
      set_ref(w, "Part0", box);
      set_ref(w, "Part1", top);
    }
    if (rest) continue;
    if (c % 4 == 1 || c % 4 == 3) {
      const char *cls = c % 4 == 1 ? "RopeConstraint" : "SpringConstraint";
      Instance *con = scene_new(sc, cls, "con", lamp);
      set_ref(con, "Attachment0", attach(sc, lamp));
      set_ref(con, "Attachment1", attach(sc, c % 4 == 1 ? top : box));
      set_num(con, c % 4 == 1 ? "Length" : "FreeLength", 9);
      if (c % 4 == 3) set_num(con, "Stiffness", 40);
    }
    if (c % 8 == 5) {
      Instance *ap = scene_new(sc, "AlignPosition", "align", box);
      set_ref(ap, "Attachment0", attach(sc, box));
      set_num(ap, "Mode", 0);
      if (PropSlot *s = prop_edit(ap, prop_intern("Position"))) {
        s->v[0] = x, s->v[1] = 6, s->v[2] = z;
      }
    }
  }
}

// Twelve six-part humanoids on a ground of their own west of the cells (top at y = 0, x from
// -700 to -300): ten walk east at 16 studs a second, which keeps them on it for the whole run,
// and two are dead from the start and fall as ragdolls.
void add_npcs(Scene *sc) {
  part(sc, -500, -0.5f, 0, 400, 1, 400, 1);
  for (int i = 0; i < 12; i++) {
    float z = -150 + static_cast<float>(i) * 25;
    Instance *model = scene_new(sc, "Model", "npc", nullptr);
    Instance *hum = scene_new(sc, "Humanoid", "hum", model);
    hum->health = hum->max_health = 100;
    hum->walk_speed = 16;
    hum->jump_power = 50;
    struct Limb {
      const char *name;
      float x, y, sx, sy;
    } limbs[] = {{"HumanoidRootPart", 0, 3, 2, 2}, {"Torso", 0, 3, 2, 2},      {"Head", 0, 4.5f, 2, 1},
                 {"Right Arm", 1.5f, 3, 1, 2},     {"Left Arm", -1.5f, 3, 1, 2}, {"Right Leg", 0.5f, 1, 1, 2},
                 {"Left Leg", -0.5f, 1, 1, 2}};
    for (const Limb &l : limbs) {
      Instance *p = scene_new(sc, "Part", l.name, model);
      p->position[0] = -680 + l.x, p->position[1] = l.y, p->position[2] = z;
      p->size[0] = l.sx, p->size[1] = l.sy, p->size[2] = 1;
    }
    const float east[3] = {1, 0, 0};
    if (i < 10)
      sim_npc_move(hum, east);
    else
      hum->health = 0;
  }
}

// The local character on a walkway along the first row of cells (3 wide at z = -10, clear of the
// posts at -5.5 and of boxes thrown about by ropes and springs, which would shove it off),
// walking along +X for the whole run; every eighth stretch has a low step up and down. Each
// axis move and the touch pass scan the whole part list, so the map's size is what it costs.
void add_character(Scene *sc, int n) {
  int cells = n / 10;
  int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
  float length = static_cast<float>(side) * 16 + 16;
  part(sc, length / 2 - 8, 0, -10, length, 1, 3, 1);
  for (int k = 1; k < side; k += 8) part(sc, static_cast<float>(k) * 16, 0.5f, -10, 4, 1, 3, 1);
  Instance *model = scene_new(sc, "Model", "Player1", sc->world);
  Instance *root = scene_new(sc, "Part", "HumanoidRootPart", model);
  root->size[0] = root->size[1] = 2;
  root->size[2] = 1;
  Instance *hum = scene_new(sc, "Humanoid", "Humanoid", model);
  hum->walk_speed = 16;
  hum->jump_power = 50;
  hum->health = hum->max_health = 100;
  // A new character on a new map: nothing of the last run's ground or facing carries over.
  char_forget_ground();
  g_engine.character = CharacterState{};
  g_engine.character.model = model;
  g_engine.character.root = root;
  g_engine.character.humanoid = hum;
  g_engine.character.alive = 1;
  root->position[2] = -10;
  root->position[1] = 3.55f;
  g_engine.character.move_dir[0] = 1;
}

// The calling thread's CPU time: on a busy machine it leaves out the time the thread waited for
// a core, which the wall-clock figures carry.
int64_t thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

// A ground over the whole 200 x 200 grid of a path from (0, 0, 0) to (400, 0, 400) (cells of
// 2.48 studs) with the goal on a 20-stud pillar: every cell is searched before the answer 5.
void bench_path(int runs) {
  Scene sc;
  std::string err;
  scene_load(&sc, "", &err);
  part(&sc, 200, -0.5f, 200, 600, 1, 600, 1);
  part(&sc, 400, 10, 400, 4, 20, 4, 1);
  const float start[3] = {0, 0, 0}, goal[3] = {400, 20, 400};
  PathParams pp = {2, 5, 1, 4};
  std::vector<PathPoint> out(2048);
  std::vector<double> t, cpu;
  int status = -1, count = 0;
  auto cpu_ns = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  };
  for (int i = 0; i < runs; i++) {
    int64_t t0 = sim_now_ns(), c0 = cpu_ns();
    status = path_compute(start, goal, &pp, out.data(), 2048, &count);
    t.push_back((sim_now_ns() - t0) / 1000.0);
    cpu.push_back((cpu_ns() - c0) / 1000.0);
  }
  double mean = 0;
  for (double v : t) mean += v;
  mean /= runs;
  // On a busy machine the thread's own CPU time is the steadier figure; its minimum is what one
  // call costs when nothing else gets in the way.
  printf("# computePath, full 200 x 200 grid, unreachable goal (status %d), microseconds over %d runs\n", status,
         runs);
  printf("%-7s %-10s %10.1f %10.1f\n", "path", "search", mean, pct(t, 0.99));
  printf("%-7s %-10s %10.1f %10.1f\n", "path", "cpu-min", *std::min_element(cpu.begin(), cpu.end()), pct(cpu, 0.5));
  scene_free(&sc);
}

} // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 600;
  std::vector<int> sizes;
  std::vector<bool> resting;
  for (int i = 2; i < argc; i++) {
    resting.push_back(argv[i][0] == 'r');
    sizes.push_back(atoi(argv[i] + (argv[i][0] == 'r')));
  }
  if (sizes.empty()) {
    sizes = {1000, 2000, 5000, 10000, 20000, 30000, 50000, 10000, 20000, 50000};
    resting = {false, false, false, false, false, false, false, true, true, true};
  }
  if (frames < 1) frames = 1;
  g_sim.timing.on = 1;
  // VEK_SIM_REFERENCE=1 measures the plain all-pairs contact scan, for the curve before the
  // broad phase; the fingerprints must not change with it.
  if (const char *r = getenv("VEK_SIM_REFERENCE")) g_sim.reference = atoi(r);
  if (g_sim.reference) printf("# contacts: the plain all-pairs scan\n");
  printf("# physics step per phase, microseconds over %d frames of 1/60 s\n", frames);
  printf("%-7s %-10s %10s %10s\n", "parts", "phase", "mean", "p99");
  sizes.push_back(-1000); // the 1,000-part world with the humanoids
  resting.resize(sizes.size(), false);
  struct Curve {
    int asked, parts; // the size asked for and the parts the world holds
    double cpu;       // mean step-cpu, microseconds
  };
  std::vector<Curve> plain, rested; // in the order measured
  for (size_t si = 0; si < sizes.size(); si++) {
    const int n = sizes[si];
    const bool rest = resting[si];
    Scene sc;
    int base = n < 0 ? -n : n;
    build_world(&sc, base, rest);
    if (rest) {
      char_forget_ground();
      g_engine.character = CharacterState{};
      for (int f = 1; f <= 60; f++) scene_step(&sc, f);
    } else {
      add_character(&sc, base);
    }
    if (n < 0) add_npcs(&sc);
    const char *label = n < 0 ? "+npcs" : rest ? "rest" : "";
    std::vector<double> t[SIM_PH_COUNT + 1], tchar, tcpu;
    int parts = 0;
    for (Instance *inst : sc.all) parts += inst->is_part;
    for (int f = 1; f <= frames; f++) {
      int64_t t0 = sim_now_ns(), c0 = thread_cpu_ns();
      scene_step(&sc, rest ? 60 + f : f);
      int64_t total = sim_now_ns() - t0;
      tcpu.push_back((thread_cpu_ns() - c0) / 1000.0);
      for (int p = 0; p < SIM_PH_COUNT; p++) t[p].push_back(g_sim.timing.phase_ns[p] / 1000.0);
      t[SIM_PH_COUNT].push_back(total / 1000.0);
      tchar.push_back(g_sim.timing.char_ns / 1000.0);
    }
    for (int p = 0; p <= SIM_PH_COUNT; p++) {
      double mean = 0;
      for (double v : t[p]) mean += v;
      mean /= frames;
      printf("%-7s %-10s %10.1f %10.1f\n", (std::to_string(parts) + label).c_str(),
             p < SIM_PH_COUNT ? sim_phase_names[p] : "step", mean, pct(t[p], 0.99));
    }
    double umean = 0;
    for (double v : tcpu) umean += v;
    if (n > 0) (rest ? rested : plain).push_back({base, parts, umean / frames});
    printf("%-7s %-10s %10.1f %10.1f\n", (std::to_string(parts) + label).c_str(), "step-cpu", umean / frames,
           pct(tcpu, 0.99));
    double cmean = 0;
    for (double v : tchar) cmean += v;
    printf("%-7s %-10s %10.1f %10.1f\n", (std::to_string(parts) + label).c_str(), "character", cmean / frames,
           pct(tchar, 0.99));
    printf("%-7s %-10s %.2f %.2f %.2f %s\n", (std::to_string(parts) + label).c_str(), "char-at", engine_char_pos()[0], engine_char_pos()[1], engine_char_pos()[2],
           g_engine.character.alive ? "alive" : "dead");
    // The end state's fingerprint (the character's own parts left out): a change that keeps
    // results bit-identical keeps it.
    uint64_t h = 1469598103934665603ull;
    for (Instance *inst : sc.all) {
      if (!inst->is_part || phys_in_char(inst)) continue;
      const unsigned char *b = reinterpret_cast<const unsigned char *>(inst->position);
      for (size_t i = 0; i < sizeof(float) * 15; i++) h = (h ^ b[i]) * 1099511628211ull;
    }
    printf("%-7s %-10s %016llx\n", (std::to_string(parts) + label).c_str(), "state",
           static_cast<unsigned long long>(h));
    g_engine.character = CharacterState{};
    scene_free(&sc);
  }
  // The slope of log(time) over log(parts): 1 is linear, 1.2 grows 2.3 times for 2 times the parts.
  auto slope = [](const Curve &a, const Curve &b) { return std::log(b.cpu / a.cpu) / std::log((double)b.parts / a.parts); };
  for (size_t i = 1; i < plain.size(); i++)
    if (plain[i].parts > plain[i - 1].parts)
      printf("# slope %d-%d parts: %.2f\n", plain[i - 1].parts, plain[i].parts, slope(plain[i - 1], plain[i]));
  const Curve *from = nullptr, *to = nullptr;
  for (const Curve &c : plain) {
    if (c.asked >= 10000 && (!from || c.parts < from->parts)) from = &c;
    if (!to || c.parts > to->parts) to = &c;
  }
  if (from && to && to->parts > from->parts)
    printf("# slope %d-%d parts: %.2f (the whole range)\n", from->parts, to->parts, slope(*from, *to));
  for (const Curve &r : rested)
    for (const Curve &c : plain)
      if (c.asked == r.asked)
        printf("# at rest, %d parts: %.1f us a step, %.2f of the plain world's, %.1f ns a part\n", r.parts, r.cpu,
               r.cpu / c.cpu, r.cpu * 1000 / r.parts);
  bench_path(20);
  return 0;
}
