// vekmodeler.cpp - Development tool: runs the modeler's frame over a whole window, on a model of a
// game folder (or a new one), with scripted input and screenshots, as the studio would show it.
//
//   vekmodeler GAME [MODEL] [--size WxH] [--scale S] [--input FILE] [--frames N]
//
// GAME is the game folder, MODEL a model path in it (models/<Name>.glb); without MODEL a new model
// opens. The window is W x H pixels (1400 x 800 unless said) at interface scale S (1); the frames
// are 1/60 s of a held clock. The input file holds one event a line (gfx_script.h): key, char,
// move, button (left, right, middle), wheel, drop, and "shot FILE.png" for a screenshot of that
// frame. It runs N frames (without --frames, until the window closes). Done prints
// "saved PATH new|edited" and exits 0; Close prints "closed" and exits 0; a model that does not
// open exits 1 with the reason; bad arguments exit 2. VEK_GFX chooses the window, headless or
// capture output.
#include "files.h"      // plat_font_path (the platform's)
#include "gfx_script.h"
#include "gfx_test.h"
#include "gui.h"        // g_ui_scale, g_ui_scaling
#include "modeler.h"
#include "raylib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr GfxScriptCommand kCommands[] = {{"shot", "FILE"}};
constexpr int kShot = 0;

int usage(const char *why) {
  fprintf(stderr, "vekmodeler: %s\nusage: vekmodeler GAME [MODEL] [--size WxH] [--scale S] [--input FILE] [--frames N]\n",
          why);
  return 2;
}

void shot(const char *path) {
  if (!gfx_has_gl()) {
    fprintf(stderr, "vekmodeler: shot %s not taken: the capture output has no pixels\n", path);
    return;
  }
  Image img = LoadImageFromScreen();
  const bool ok = IsImageValid(img) && ExportImage(img, path);
  UnloadImage(img);
  if (!ok) fprintf(stderr, "vekmodeler: couldn't write %s\n", path);
}

} // namespace

int main(int argc, char **argv) {
  const char *game = nullptr, *model = nullptr, *input = nullptr;
  long width = 1400, height = 800, frames = -1;
  double scale = 1;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--size" && hasValue) {
      const std::string v = argv[++i];
      const size_t x = v.find('x');
      if (x == std::string::npos || !gfx_script_long(v.substr(0, x).c_str(), 100, 16384, &width) ||
          !gfx_script_long(v.substr(x + 1).c_str(), 100, 16384, &height))
        return usage("--size wants WxH, each 100 to 16384");
    } else if (a == "--scale" && hasValue) {
      if (!gfx_script_num(argv[++i], 4, &scale) || scale < 0.75) return usage("--scale wants 0.75 to 4");
    } else if (a == "--input" && hasValue) {
      input = argv[++i];
    } else if (a == "--frames" && hasValue) {
      if (!gfx_script_long(argv[++i], 1, 100000000, &frames)) return usage("--frames wants a whole number from 1");
    } else if (a.rfind("--", 0) == 0) {
      return usage(("unknown or incomplete option " + a).c_str());
    } else if (!game) {
      game = argv[i];
    } else if (!model) {
      model = argv[i];
    } else {
      return usage("one game folder and at most one model");
    }
  }
  if (!game) return usage("no game folder");

  std::vector<GfxScriptEvent> events;
  if (input) {
    std::string err;
    if (!gfx_script_read(input, "--input", kCommands, 1, &events, &err)) {
      fprintf(stderr, "vekmodeler: %s\n", err.c_str());
      return 2;
    }
  }

  gfx_clock_set(0);
  InitWindow((int)width, (int)height, "Vek 3D Model");
  if (!IsWindowReady()) {
    fprintf(stderr, "vekmodeler: no window\n");
    return 1;
  }
  g_ui_scale = (float)scale;
  SetMouseScale(1 / g_ui_scale, 1 / g_ui_scale);
  Font font = GetFontDefault();
  bool fontLoaded = false;
  if (const char *path = plat_font_path()) {
    Font f = LoadFontEx(path, 36, nullptr, 0);
    if (IsFontValid(f) && f.texture.id != GetFontDefault().texture.id) {
      font = f, fontLoaded = true;
      SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
    }
  }
  char err[300] = "";
  int rc = 0;
  if (!modeler_open(game, model, font, 15, err, sizeof err)) {
    fprintf(stderr, "vekmodeler: %s\n", err);
    rc = 1;
  }
  size_t next = 0;
  for (long frame = 1; rc == 0 && (frames < 0 || frame <= frames) && !WindowShouldClose(); frame++) {
    for (; next < events.size() && events[next].frame <= frame; next++) gfx_script_queue(events[next]);
    gfx_input_poll();
    BeginDrawing();
    ClearBackground({34, 34, 36, 255});
    // The drawing scaled to interface units, as the studio's frame starts (the one routine that
    // puts the scaling back on the matrix).
    g_ui_saved = g_ui_scale != 1;
    gui_scaling_restore();
    char saved[300] = "";
    int isNew = 0;
    const Rectangle area = {0, 0, (float)width / g_ui_scale, (float)height / g_ui_scale};
    const int done = modeler_frame(area, 1, 1, saved, sizeof saved, &isNew);
    for (const GfxScriptEvent &ev : events)
      if (ev.frame == frame && ev.kind == GFX_SCRIPT_COMMAND && ev.code == kShot) shot(ev.text.c_str());
    // The next poll (gfx_input_poll) takes the next frame's events: EndDrawing's own poll comes
    // before they are queued.
    EndDrawing();
    gfx_clock_advance(1.0 / 60);
    if (done) {
      printf("saved %s %s\n", saved, isNew ? "new" : "edited");
      break;
    }
    if (!modeler_is_open()) {
      printf("closed\n");
      break;
    }
  }
  modeler_view_unload();
  if (fontLoaded) UnloadFont(font);
  CloseWindow();
  gfx_clock_release();
  return rc;
}
