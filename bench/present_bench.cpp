// present_bench.cpp - Part drawing: worlds of 2,000 parts drawn part by part in the world pass's order
// with draw_part, per frame. BM_present_emit: the CPU time of emitting one frame into the render batch
// on the capture backend (no OpenGL: the batch is built and flushed to nothing); goal at most 2 ms
// a frame. BM_present_frame: whole frames at 1280 x 720 on headless OpenGL (Mesa's software
// renderer), finished with glFinish, as frames per second (wall-clock: the renderer works on
// threads of its own); goal 60 in the classic path. First argument: 0 = classic, 1 = realistic,
// 2 = ultra. Second argument, the world: 0 = mixed (every kind and material in turn, a tenth of it
// transparent, a few parts glowing), 1 = 2,000 plain Plastic blocks (the cheapest kind, for
// telling the cost of the kinds apart), 2 = a built world on a Baseplate (84 % blocks, a few of
// every other kind), 3 = every kind in equal shares on a Baseplate (balls and trusses are 40 and
// 28 boxes' worth of vertices each). Runs without a display.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <cstdlib>

#include "frame.h"
#include "instance.h"
#include "gfx_test.h"
#include "parts.h"
#include "raylib.h"
#include "render.h"
#include "rlgl.h"
#include "startup.h"
#include "view.h"
#include "world.h"

namespace {

constexpr int kParts = 2000;

const char *const kMaterials[] = {"Plastic", "SmoothPlastic", "Wood", "WoodPlanks", "Marble", "Slate",
                                  "Concrete", "Granite", "Brick", "Cobblestone", "Rock", "DiamondPlate",
                                  "Foil", "Metal", "Grass", "Sand", "Fabric", "Ice", "Glass", "Neon"};
const char *const kKinds[] = {"Part", "Part", "Part", "Part", "Ball", "Cylinder", "WedgePart",
                              "CornerWedgePart", "TrussPart", "Seat", "SpawnLocation", "MeshPart"};

const char *const kWorlds[] = {"Mixed", "Blocks", "Built", "Kinds"};
constexpr int kWorldCount = sizeof kWorlds / sizeof *kWorlds;

// "Built" and "Kinds": a Baseplate and 1,999 parts on a 40 x 40 grid 6 studs apart (a second layer
// above it), each turned about Y, of 4 x 2 x 3 (a truss 4 x 10 x 2), Materials in turn, every 23rd
// half transparent and every 17th reflective.
std::string grid_world(const char *name, bool everyKind) {
  // Out of 100 in the built world: 84 blocks, 4 wedges, 2 corner wedges, 2 balls, 3 cylinders,
  // 2 seats, 3 trusses.
  static const char *const kinds[] = {"Part", "Part", "Part", "Part", "Ball", "Cylinder", "WedgePart",
                                      "CornerWedgePart", "Seat", "TrussPart"};
  static const char *const materials[] = {"Plastic", "SmoothPlastic", "Wood",  "WoodPlanks", "Marble", "Concrete",
                                          "Brick",   "Cobblestone",   "DiamondPlate", "Foil", "Metal", "Grass",
                                          "Sand",    "Fabric",        "Ice",   "Glass",      "Neon"};
  std::string out = std::string(",{\"ClassName\": \"Model\", \"Name\": \"") + name +
                    "\", \"Children\": [\n{\"ClassName\": \"Part\", \"Name\": \"Baseplate\", \"Position\": [0, -10, 0], "
                    "\"Size\": [512, 20, 512], \"Color\": [99, 95, 98], \"Anchored\": true, \"Children\": []}\n";
  for (int i = 1; i < kParts; i++) {
    int k = i % 100;
    int kind = everyKind ? i % 10 : k < 84 ? 0 : k < 88 ? 6 : k < 90 ? 7 : k < 92 ? 4 : k < 95 ? 5 : k < 97 ? 8 : 9;
    std::string cls = kinds[kind], shape;
    if (cls == "Ball" || cls == "Cylinder") {
      shape = cls;
      cls = "Part";
    }
    bool truss = cls == "TrussPart";
    char row[600];
    snprintf(row, sizeof row,
             ",{\"ClassName\": \"%s\", \"Name\": \"G%d\", \"Position\": [%d, %d, %d], \"Size\": [4, %d, %d], "
             "\"Orientation\": [0, %d, 0], \"Color\": [%d, %d, 128], \"Transparency\": %s, \"Reflectance\": %s, "
             "\"Anchored\": true%s%s, \"Props\": {\"Material\": \"%s\"}, \"Children\": []}\n",
             cls.c_str(), i, i % 40 * 6 - 120, 2 + i / 1600 * 6, i / 40 % 40 * 6 - 120, truss ? 10 : 2, truss ? 2 : 3,
             i * 37 % 360, i * 53 % 255, i * 97 % 255, i % 23 == 0 ? "0.5" : "0", i % 17 == 0 ? "0.3" : "0",
             shape.empty() ? "" : ", \"Shape\": \"", shape.empty() ? "" : (shape + "\"").c_str(),
             materials[i % (sizeof materials / sizeof *materials)]);
    out += row;
  }
  return out + "]}\n";
}

// The worlds as World.json text, each in a Model of its own. "Mixed": a 45 x 45 field of parts
// 4 studs apart, kinds and materials in turn with a fixed pseudo-random colour, size and turn;
// every tenth part half transparent, and one part in 50 a ForceField. "Blocks": the same field of
// opaque 2 x 2 x 2 Plastic blocks. Then grid_world's two.
std::string world_text() {
  std::string out = "{\"format\": \"vek-world\", \"version\": 1, \"World\": [\n";
  unsigned seed = 12345;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (unsigned)n);
  };
  for (int model = 0; model < 2; model++) {
    out += model ? ",{\"ClassName\": \"Model\", \"Name\": \"Blocks\", \"Children\": [\n"
                 : "{\"ClassName\": \"Model\", \"Name\": \"Mixed\", \"Children\": [\n";
    for (int i = 0; i < kParts; i++) {
      const char *kind = model ? "Part" : kKinds[i % (sizeof kKinds / sizeof *kKinds)];
      std::string cls = kind, shape;
      if (cls == "Ball" || cls == "Cylinder") {
        shape = cls;
        cls = "Part";
      }
      float x = (float)(i % 45) * 4 - 88, z = (float)(i / 45) * 4 - 88;
      float sy = cls == "TrussPart" ? 6.0f : model ? 2.0f : 1.0f + (float)rnd(3);
      const char *material = model ? "Plastic"
                             : i % 50 == 7 ? "ForceField"
                                           : kMaterials[rnd(sizeof kMaterials / sizeof *kMaterials)];
      int sx = cls == "TrussPart" || model ? 2 : 2 + rnd(2), sz = cls == "TrussPart" || model ? 2 : 2 + rnd(2);
      char row[600];
      snprintf(row, sizeof row,
               "%s{\"ClassName\": \"%s\", \"Name\": \"P%d\", \"Position\": [%g, %g, %g], \"Size\": [%d, %g, %d], "
               "\"Orientation\": [0, %d, 0], \"Color\": [%d, %d, %d], \"Transparency\": %s, \"Anchored\": true%s%s, "
               "\"Props\": {\"Material\": \"%s\"%s}, \"Children\": []}\n",
               i ? "," : "", cls.c_str(), i, x, sy / 2, z, sx, sy, sz, model ? 0 : rnd(4) * 30, rnd(256), rnd(256),
               rnd(256), i % 10 == 3 && !model ? "0.5" : "0", shape.empty() ? "" : ", \"Shape\": \"",
               shape.empty() ? "" : (shape + "\"").c_str(), material,
               cls == "MeshPart" ? ", \"MeshId\": \"models/house.obj\"" : "");
      out += row;
    }
    out += "]}\n";
  }
  return out + grid_world("Built", false) + grid_world("Kinds", true) + "]}\n";
}

void write_file(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// The world, opened once in edit mode for every benchmark of the run.
struct World {
  bool ok = false;
  std::vector<Instance *> parts[kWorldCount];  // each world's parts, in the order of kWorlds
};

World &world() {
  static World w;
  static bool tried = false;
  if (tried) return w;
  tried = true;
  char dir[] = "/tmp/vek_present_benchXXXXXX";
  if (!mkdtemp(dir)) return w;
  std::string game = std::string(dir) + "/Field";
  std::string models = game + "/models";
  if (mkdir(game.c_str(), 0700) != 0 || mkdir(models.c_str(), 0700) != 0) return w;
  write_file(game + "/World.json", world_text());
  write_file(models + "/house.obj",
             "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv -1 1.5 -1\nv 1 1.5 -1\nv 1 1.5 1\nv -1 1.5 1\n"
             "v -1 2.5 0\nv 1 2.5 0\nf 1 2 3 4\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\nf 5 9 10 6\n"
             "f 7 10 9 8\nf 5 8 9\nf 6 10 7\n");
  if (!engine_init_edit(game.c_str(), VEK_RUNTIME_DIR)) return w;
  Instance **list = nullptr;
  int n = engine_collect_parts(&list);
  for (int i = 0; i < n; i++)
    for (int k = 0; k < kWorldCount; k++)
      if (list[i]->parent && std::string(list[i]->parent->name) == kWorlds[k]) w.parts[k].push_back(list[i]);
  w.ok = true;
  for (const std::vector<Instance *> &parts : w.parts) w.ok = w.ok && parts.size() == kParts;
  return w;
}

// Opens the window of the backend, sets the path, and answers the camera and drawing order.
bool open_view(benchmark::State &state, GfxBackend backend, Camera3D *cam, std::vector<Instance *> *order) {
  World &w = world();
  if (!w.ok) {
    state.SkipWithError("the benchmark world could not be opened");
    return false;
  }
  gfx_set_backend(backend);
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(1280, 720, "present_bench");
  if (!IsWindowReady()) {
    state.SkipWithError("the window could not be opened");
    return false;
  }
  gfx_clock_set(1.0);
  render_default_light(&g_wl);
  g_wl.realistic = state.range(0) >= 1;
  g_wl.ultra = state.range(0) >= 2;
  const std::vector<Instance *> &parts = w.parts[state.range(1)];
  *cam = view_frame(parts.data(), (int)parts.size(), 70);
  // The world pass's order for one model's parts: opaque ones in tree order, then the
  // transparent ones farthest first (the pass itself would draw both models).
  std::vector<TransparentEntry> trans;
  order->clear();
  for (Instance *p : parts) {
    if (p->transparency <= 0) {
      order->push_back(p);
    } else if (p->transparency < 1) {
      float d[3] = {p->position[0] - cam->position.x, p->position[1] - cam->position.y, p->position[2] - cam->position.z};
      trans.push_back({p, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]});
    }
  }
  qsort(trans.data(), trans.size(), sizeof(TransparentEntry), by_dist);
  for (const TransparentEntry &e : trans) order->push_back(e.part);
  return true;
}

// The parts in the given order under the world shader, in 3D mode of cam.
void draw_parts(const std::vector<Instance *> &order, Camera3D cam) {
  begin_3d_aspect(cam, 1280.0f / 720.0f);
  lit_begin(cam.position);
  for (Instance *p : order) draw_part(p);
  rlDrawRenderBatchActive();
  realNow = 0;
  if (litOn) {
    EndShaderMode();
    litOn = 0;
  }
  EndMode3D();
}

void close_view() {
  render_shutdown();
  CloseWindow();
  gfx_clock_release();
}

void BM_present_emit(benchmark::State &state) {
  Camera3D cam;
  std::vector<Instance *> order;
  if (!open_view(state, GFX_BACKEND_CAPTURE, &cam, &order)) return;
  // The first frame (recorded for its counts) also compiles the shader and builds the material
  // textures, which later frames find built.
  gfx_capture_begin(false);
  BeginDrawing();
  draw_parts(order, cam);
  EndDrawing();
  gfx_capture_end();
  long vertices = 0;
  for (const GfxDrawCall &d : gfx_capture().draws) vertices += d.vertexCount;
  for (auto _ : state) {
    BeginDrawing();
    draw_parts(order, cam);
    EndDrawing();
  }
  state.counters["parts"] = (double)order.size();
  state.counters["vertices_per_frame"] = (double)vertices;
  state.counters["draw_calls_per_frame"] = (double)gfx_capture().draws.size();
  close_view();
}
BENCHMARK(BM_present_emit)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_present_frame(benchmark::State &state) {
  Camera3D cam;
  std::vector<Instance *> order;
  if (!open_view(state, GFX_BACKEND_HEADLESS, &cam, &order)) return;
  auto frame = [&]() {
    BeginDrawing();
    ClearBackground(render_background());
    draw_parts(order, cam);
    EndDrawing();
    glFinish();
  };
  frame();  // the first frame compiles the shader and builds the material textures
  for (auto _ : state) frame();
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  close_view();
}
BENCHMARK(BM_present_frame)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
