// studio_bench.cpp - The studio's frame on a game of 10,000 parts with every panel showing (the
// explorer and properties column, the bottom panel's Output tab full of lines), on the capture
// backend. Times each frame's CPU on the studio's thread and, apart from it, the time spent in the
// world presentation and the game GUI the frame calls, so the studio's own part of the frame can be
// told (goal: within 1 ms); and how long opening the game takes until its first frame is drawn
// (goal for open_game: within 1 s).
//
// usage: studio_bench [FRAMES [GAME]]   (600 frames by default, after 60 to warm up; GAME: a game
//                                       folder to show instead of the 10,000 parts, e.g. the
//                                       example game; its opening is not timed)
// VEK_GFX picks the output as for the program: capture (the default here; frames back to back),
// headless or window (the real clock at 60 frames a second, so the frames a second tell whether
// the studio keeps up).
//
// The presentation and GUI calls are timed through the linker's symbol wrapping (the program is
// linked with --wrap for each of them, see CMakeLists.txt): every call the frame makes reaches a
// wrapper here first, which adds its thread CPU to a sum and calls the real one.
#include "studio.h"
#include "studio_parts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge.h"
#include "console.h"
#include "gfx_test.h"

namespace {

double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double wall_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The presentation's and GUI's CPU this frame; only the outermost call counts, so a wrapped call
// made from inside another is not counted twice.
double g_bracketed = 0;
int g_depth = 0;

struct Bracket {
  double start;
  Bracket() : start(g_depth++ == 0 ? thread_cpu_ms() : 0) {}
  ~Bracket() {
    if (--g_depth == 0) g_bracketed += thread_cpu_ms() - start;
  }
};


struct Stats {
  double mean, p99, longest;
};
Stats stats(std::vector<double> v) {
  Stats s{};
  if (v.empty()) return s;
  for (double x : v) s.mean += x;
  s.mean /= (double)v.size();
  std::sort(v.begin(), v.end());
  s.p99 = v[std::min(v.size() - 1, (size_t)(v.size() * 0.99))];
  s.longest = v.back();
  return s;
}

} // namespace

// The wrappers: the real functions under the linker's __real_ names.
#define VEK_WRAP(ret, mangled, params, args)                                                                   \
  extern "C" ret __real_##mangled params;                                                                      \
  extern "C" ret __wrap_##mangled params {                                                                     \
    Bracket b;                                                                                                 \
    return __real_##mangled args;                                                                              \
  }
VEK_WRAP(void, _Z9gui_beginv, (), ())
VEK_WRAP(void, _Z19gui_render_surfacesi, (int studio), (studio))
VEK_WRAP(void, _Z14frontend_begin8Camera3D, (Camera3D c), (c))
VEK_WRAP(void, _Z15begin_3d_aspect8Camera3Df, (Camera3D c, float a), (c, a))
VEK_WRAP(void, _Z12frontend_sky8Camera3D, (Camera3D c), (c))
VEK_WRAP(void, _Z10draw_world7Vector3i, (Vector3 p, int own), (p, own))
VEK_WRAP(void, _Z14frontend_world8Camera3Df, (Camera3D c, float dt), (c, dt))
VEK_WRAP(void, _Z20gui_draw_surfaces_3dv, (), ())
VEK_WRAP(void, _Z21gui_layout_billboards8Camera3D9Rectanglei, (Camera3D c, Rectangle r, int s), (c, r, s))
VEK_WRAP(void, _Z17gui_layout_screenP8Instance9Rectangle, (Instance * c, Rectangle r), (c, r))
VEK_WRAP(void, _Z8gui_drawv, (), ())
// The end of the 3D pass and of the texture draw the batch the world filled.
VEK_WRAP(void, EndMode3D, (), ())
VEK_WRAP(void, EndTextureMode, (), ())

int main(int argc, char **argv) {
  long frames = argc > 1 ? atol(argv[1]) : 600;
  if (frames < 1) frames = 600;
  if (!getenv("VEK_GFX")) gfx_set_backend(GFX_BACKEND_CAPTURE);

  // A working folder of its own, with the game library the studio makes games in.
  char tmpl[] = "/tmp/vekstudiobenchXXXXXX";
  std::string old = std::filesystem::current_path().string();
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
  setenv("VEK_USER_DIR", tmpl, 1);
  unsetenv("VEK_STUDIO_SCRIPT");
  char prog[] = "vekstudio";
  char *args[] = {prog, nullptr};
  if (!studio_start(1, args)) return 1;
  const char *backend = gfx_backend() == GFX_BACKEND_CAPTURE    ? "capture"
                        : gfx_backend() == GFX_BACKEND_HEADLESS ? "headless"
                                                                : "window";
  std::string shown = "10,000 parts";
  if (argc > 2) {
    std::string game = std::filesystem::absolute(std::filesystem::path(old) / argv[2]).string();
    open_game(game.c_str());
    shown = std::filesystem::path(game).filename().string();
  } else {
    new_game("Big", 0);
    if (!engine_command(kStudioBenchParts) || !save_game()) {
      fprintf(stderr, "studio_bench: the 10,000-part game could not be made\n");
      return 1;
    }
  }

  // Opening the game until its first frame is shown, five times.
  std::vector<double> open_cpu, open_wall;
  for (int i = 0; i < (argc > 2 ? 0 : 5); i++) {
    double c = thread_cpu_ms(), w = wall_ms();
    open_game("games/Big");
    studio_frame();
    open_cpu.push_back(thread_cpu_ms() - c);
    open_wall.push_back(wall_ms() - w);
  }

  // Every panel shows; the Output tab is full.
  StudioState &s = g_studio;
  s.showExplorer = s.showProps = s.showOutput = s.showGui = 1;
  s.openDialog = 0;
  for (int i = 0; i < CON_LINES; i++) con_add(i % 4, "A line of the Output tab, as long as a usual message of a game.");

  std::vector<double> total, own, present;
  double start = 0;
  for (long f = 0; f < frames + 60; f++) {
    if (f == 60) start = wall_ms();
    g_bracketed = 0;
    double c = thread_cpu_ms();
    if (!studio_frame()) break;
    double t = thread_cpu_ms() - c;
    if (f < 60) continue;
    total.push_back(t);
    present.push_back(g_bracketed);
    own.push_back(t - g_bracketed);
  }
  double seconds = (wall_ms() - start) / 1000;
  studio_shutdown();
  if (chdir(old.c_str()) == 0) std::filesystem::remove_all(tmpl);

  Stats so = stats(open_cpu), sw = stats(open_wall), st = stats(total), sp = stats(present), sf = stats(own);
  if (!open_cpu.empty())
    printf("studio open_game + first frame, 10,000 parts, 5 opens: CPU mean %.0f ms, longest %.0f ms; wall mean %.0f "
           "ms, longest %.0f ms\n",
           so.mean, so.longest, sw.mean, sw.longest);
  printf("studio frame, %s, 1500x880, %s, all panels, %zu frames: studio's own CPU mean %.3f ms, p99 %.3f ms, "
         "longest %.3f ms; presentation and game GUI mean %.2f ms; whole frame mean %.2f ms, p99 %.2f ms; %.1f frames "
         "a second\n",
         backend, shown.c_str(), total.size(), sf.mean, sf.p99, sf.longest, sp.mean, st.mean, st.p99,
         seconds > 0 ? total.size() / seconds : 0.0);
  return 0;
}
