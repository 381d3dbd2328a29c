// view.cpp - The vekview tool's parts: command line, framing camera, the studio's frame, playing
// the game before the picture and the capture record as text.
#include "view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "api_interface.h" // engine_take_cmds
#include "assets.h"
#include "frame.h"    // engine_collect_parts, engine_step
#include "frontend.h"
#include "fx_effects.h"
#include "gfx_test.h" // backends, clock, capture
#include "geom.h"     // part_aabb
#include "gui.h"
#include "instance.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "startup.h"
#include "styles.h"
#include "vfs.h"
#include "world.h"

#ifndef VEK_BUILT_RUNTIME_DIR
#define VEK_BUILT_RUNTIME_DIR "runtime"
#endif

const char *const kViewUsage =
    "usage: vekview GAME [options]\n"
    "Renders a game folder (or a file with a game packed onto it) to a PNG as the studio's edit\n"
    "view shows it: the sky, terrain, parts, characters, shadows, water and effects, lit by the\n"
    "game's Environment, with the game's GUI over it (the Screens service's; with --play the\n"
    "player's, as a player sees it). In edit mode nothing runs; --play runs the game first.\n"
    "  -o, --out FILE         the PNG to write (default view.png)\n"
    "  --size WxH             picture size in pixels (default 1280x720; 16 to 8192 each)\n"
    "  --camera X,Y,Z,TX,TY,TZ  camera position and the point it looks at (default: a view\n"
    "                         from above and in front that frames every part)\n"
    "  --fov DEG              vertical field of view in degrees (default 70; 1 to 179)\n"
    "  --clock SECONDS        the program time the picture is taken at (ForceField pulses;\n"
    "                         default 0); with --play, the time the game starts at\n"
    "  --play SECONDS         start the game in play mode and run it that long (60 frames a\n"
    "                         second, scripts and physics included; more than 0, at most 3600)\n"
    "                         before the picture, so characters spawn and animate\n"
    "  --frames N             edit mode: draw N frames 1/60 s apart before the picture, so\n"
    "                         effects are under way (1 to 3600; not with --play)\n"
    "  --realistic            the realistic path: per-pixel lighting by the world shader\n"
    "                         (default: the Environment's RealisticGraphics)\n"
    "  --ultra                physically based materials (implies --realistic; default: the\n"
    "                         Environment's UltraGraphics)\n"
    "  --post                post effects and the realistic look as a player sees them (the\n"
    "                         edit view has none; always on with --play)\n"
    "  --capture FILE         write the draw calls, vertex counts and uniform uploads as text\n"
    "                         to FILE (no OpenGL needed) instead of a PNG\n"
    "  --runtime DIR          the runtime folder (default: runtime beside GAME, else the built one)\n"
    "  -h, --help             this text\n"
    "Draws headless (EGL without a window); with VEK_GFX=window it draws through a real window.\n"
    "Exit codes: 0 written, 1 rendering or writing failed, 2 bad input.\n";

namespace {

// A whole number of the text, or 0 when it is not one (or out of int range).
int parse_int(const char *s, int *out) {
  if (!s || !*s) return 0;
  errno = 0;
  char *end = nullptr;
  long v = strtol(s, &end, 10);
  if (errno || *end || v < -2147483647L || v > 2147483647L) return 0;
  *out = (int)v;
  return 1;
}

// A finite number of the whole text.
int parse_num(const char *s, double *out) {
  if (!s || !*s) return 0;
  char *end = nullptr;
  double v = strtod(s, &end);
  if (*end || !std::isfinite(v)) return 0;
  *out = v;
  return 1;
}

// `count` finite numbers separated by commas, each within float range.
int parse_list(const char *s, float *out, int count) {
  std::string text = s ? s : "";
  size_t at = 0;
  for (int i = 0; i < count; i++) {
    size_t comma = text.find(',', at);
    if ((comma == std::string::npos) != (i == count - 1)) return 0;
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    double v;
    if (!parse_num(item.c_str(), &v) || std::fabs(v) > 3.0e38) return 0;
    out[i] = (float)v;
    at = comma + 1;
  }
  return 1;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int view_parse(int argc, char **argv, ViewOptions *opt, std::string *err) {
  *opt = ViewOptions{};
  opt->out = "view.png";
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") return 2;
    bool takes = a == "-o" || a == "--out" || a == "--size" || a == "--camera" || a == "--fov" ||
                 a == "--clock" || a == "--capture" || a == "--runtime" || a == "--play" || a == "--frames";
    if (takes && i + 1 >= argc) {
      *err = a + " needs a value";
      return 0;
    }
    const char *v = takes ? argv[++i] : nullptr;
    if (a == "-o" || a == "--out") {
      opt->out = v;
    } else if (a == "--capture") {
      opt->capture = v;
    } else if (a == "--runtime") {
      opt->runtime = v;
    } else if (a == "--size") {
      std::string s = v;
      size_t x = s.find('x');
      int w = 0, h = 0;
      if (x == std::string::npos || !parse_int(s.substr(0, x).c_str(), &w) ||
          !parse_int(s.substr(x + 1).c_str(), &h) || w < VIEW_MIN_SIDE || h < VIEW_MIN_SIDE ||
          w > VIEW_MAX_SIDE || h > VIEW_MAX_SIDE) {
        *err = "--size wants WIDTHxHEIGHT with each side from 16 to 8192 pixels, not \"" + s + "\"";
        return 0;
      }
      opt->width = w;
      opt->height = h;
    } else if (a == "--camera") {
      float c[6];
      if (!parse_list(v, c, 6)) {
        *err = std::string("--camera wants six numbers X,Y,Z,TX,TY,TZ, not \"") + v + "\"";
        return 0;
      }
      if (c[0] == c[3] && c[1] == c[4] && c[2] == c[5]) {
        *err = "--camera: the position and the point looked at are the same";
        return 0;
      }
      opt->has_camera = 1;
      opt->cam_pos = {c[0], c[1], c[2]};
      opt->cam_target = {c[3], c[4], c[5]};
    } else if (a == "--fov") {
      double d;
      if (!parse_num(v, &d) || d < 1 || d > 179) {
        *err = std::string("--fov wants degrees from 1 to 179, not \"") + v + "\"";
        return 0;
      }
      opt->fovy = (float)d;
    } else if (a == "--clock") {
      double d;
      if (!parse_num(v, &d) || d < 0 || d > 1e9) {
        *err = std::string("--clock wants seconds from 0 to 1e9, not \"") + v + "\"";
        return 0;
      }
      opt->clock = d;
    } else if (a == "--play") {
      double d;
      if (!parse_num(v, &d) || !(d > 0) || d > VIEW_MAX_PLAY) {
        *err = std::string("--play wants seconds more than 0 and at most 3600, not \"") + v + "\"";
        return 0;
      }
      opt->play = d;
    } else if (a == "--frames") {
      int n = 0;
      if (!parse_int(v, &n) || n < 1 || n > VIEW_MAX_FRAMES) {
        *err = std::string("--frames wants a whole number of frames from 1 to 3600, not \"") + v + "\"";
        return 0;
      }
      opt->frames = n;
    } else if (a == "--realistic") {
      opt->realistic = 1;
    } else if (a == "--ultra") {
      opt->realistic = opt->ultra = 1;
    } else if (a == "--post") {
      opt->post = 1;
    } else if (!a.empty() && a[0] == '-') {
      *err = "unknown option " + a + " (see vekview --help)";
      return 0;
    } else if (opt->game.empty()) {
      opt->game = a;
    } else {
      *err = "one game only: \"" + opt->game + "\" and \"" + a + "\"";
      return 0;
    }
  }
  if (opt->game.empty()) {
    *err = "no game folder given (see vekview --help)";
    return 0;
  }
  if (opt->frames && opt->play > 0) {
    *err = "--frames is for the edit view; --play draws every frame it plays";
    return 0;
  }
  return 1;
}

Camera3D view_frame(Instance *const *parts, int count, float fovy) {
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  int used = 0;
  for (int i = 0; i < count; i++) {
    const Instance *p = parts[i];
    if (!finite3(p->position) || !finite3(p->size) || !finite3(p->orientation)) continue;
    float a[3], b[3];
    part_aabb(p, a, b);
    if (!finite3(a) || !finite3(b)) continue;
    for (int k = 0; k < 3; k++) {
      lo[k] = std::min(lo[k], a[k]);
      hi[k] = std::max(hi[k], b[k]);
    }
    used++;
  }
  Camera3D cam{};
  cam.up = {0, 1, 0};
  cam.fovy = fovy;
  cam.projection = CAMERA_PERSPECTIVE;
  if (!used) {
    cam.position = {0, 10, 20};
    cam.target = {0, 0, 0};
    return cam;
  }
  Vector3 c = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  float ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
  float radius = std::max(0.5f * std::sqrt(ex * ex + ey * ey + ez * ez), 1.0f);
  float dist = radius / std::sin(0.5f * fovy * DEG2RAD) * 1.05f;
  // From the right, above and in front: all three kinds of face show.
  const float dir[3] = {0.45f, 0.55f, 0.70f};
  float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  cam.target = c;
  cam.position = {c.x + dir[0] / len * dist, c.y + dir[1] / len * dist, c.z + dir[2] / len * dist};
  return cam;
}

void view_draw_frame(Camera3D cam, int width, int height, int studio) {
  styles_apply(); // the picture shows the styled look
  // The SurfaceGuis are rendered into their textures before the world, which shows them.
  gui_begin();
  gui_render_surfaces(studio);
  frontend_begin(cam);
  ClearBackground(render_background());
  begin_3d_aspect(cam, (float)width / (float)height);
  frontend_sky(cam);
  draw_world(cam.position, 0);
  frontend_world(cam, GetFrameTime());
  gui_draw_surfaces_3d();
  EndMode3D();
  frontend_post(cam);
  // Over the finished picture: billboards, then the ScreenGuis, all drawn at once.
  Rectangle view = {0, 0, (float)width, (float)height};
  gui_layout_billboards(cam, view, studio);
  gui_layout_screen(studio ? engine_service("Screens") : engine_player_gui(), view);
  gui_draw();
}

std::string view_capture_text(const GfxCapture &cap, Shader lit) {
  // The lit shader's uniforms by location, so the record names them.
  static const char *const kNames[] = {
      "texture0", "colDiffuse", "useVN", "real", "emissive", "shadowOn", "shadowMap0", "shadowMap1", "lightVP0",
      "lightVP1", "shadowTexel", "shadowSoft", "shadowTexelStuds", "skyZen", "skyHor", "shTaps", "ultra",
      "matRough", "matMetal", "bumpK", "normalMap", "roughMap", "metalMap", "hasNormal", "hasRough", "hasMetal",
      "nLights", "lPos", "lCol", "lDir", "lRange", "camPos", "fogColor", "fogP", "lightK", "useSun", "sunDir",
      "sunC", "moonC", "ambC", "matModel", "mvp"};
  std::map<int, const char *> names;
  if (lit.id)
    for (const char *n : kNames) {
      int loc = GetShaderLocation(lit, n);
      if (loc >= 0) names[loc] = n;
    }
  std::string out;
  char line[512];
  long vertices = 0;
  for (const GfxDrawCall &d : cap.draws) {
    const char *mode = d.mode == RL_LINES ? "lines" : d.mode == RL_TRIANGLES ? "triangles" : d.mode == RL_QUADS ? "quads" : "other";
    snprintf(line, sizeof line, "draw %s vertices %d texture %u shader %u%s blend %d depth %d%s cull %d\n", mode,
             d.vertexCount, d.textureId, d.shaderId, d.shaderId == lit.id && lit.id ? " (lit)" : "", d.blendMode,
             d.depthTest ? 1 : 0, d.depthMask ? "" : " (no writes)", d.cullFace ? 1 : 0);
    out += line;
    vertices += d.vertexCount;
  }
  for (const GfxUniformSet &u : cap.uniforms) {
    auto it = names.find(u.location);
    const char *name = u.shaderId == lit.id && it != names.end() ? it->second : "?";
    const char *type = u.type == -1 ? "matrix" : u.type == -2 ? "sampler"
                       : u.type >= RL_SHADER_UNIFORM_INT && u.type <= RL_SHADER_UNIFORM_IVEC4 ? "int" : "float";
    snprintf(line, sizeof line, "uniform %s shader %u location %d %s x%d:", name, u.shaderId, u.location, type, u.count);
    out += line;
    size_t shown = std::min<size_t>(u.values.size(), 16);
    for (size_t i = 0; i < shown; i++) {
      snprintf(line, sizeof line, " %g", u.values[i]);
      out += line;
    }
    if (shown < u.values.size()) out += " ...";
    out += "\n";
  }
  snprintf(line, sizeof line, "total draws %zu vertices %ld uniforms %zu flushes %d clears %d\n", cap.draws.size(),
           vertices, cap.uniforms.size(), cap.batchFlushes, cap.clears);
  out += line;
  return out;
}

std::string view_command_text(long frame) {
  static const char *const kKinds[] = {"sound", "effect", "prompt"};
  const EngineCommand *cmds = nullptr;
  int n = engine_take_cmds(&cmds);
  std::string out;
  char line[400];
  for (int i = 0; i < n; i++) {
    const EngineCommand &c = cmds[i];
    snprintf(line, sizeof line, "command frame %ld %s %s \"%s\" %s %g\n", frame,
             c.kind >= 0 && c.kind < 3 ? kKinds[c.kind] : "other", c.instance ? c.instance->class_name : "(none)",
             c.instance ? c.instance->name : "", c.command, c.value);
    out += line;
  }
  return out;
}

std::string view_effects_text(long frame) {
  long particles = 0;
  for (int i = 0; i < g_fxe.nems; i++) particles += g_fxe.ems[i].count;
  char line[160];
  snprintf(line, sizeof line, "effects frame %ld particles %ld burst %d %d\n", frame, particles, g_fxe.loose[0].count,
           g_fxe.loose[1].count);
  return line;
}

int view_run(const ViewOptions &opt) {
  // Where the game and its runtime are: a folder, or a file carrying a pack (as vekserver
  // opens one); the runtime beside the game unless the pack carries its own.
  std::string game_dir = opt.game, runtime = opt.runtime;
  struct stat st;
  if (stat(opt.game.c_str(), &st) != 0) {
    fprintf(stderr, "vekview: can't find %s\n", opt.game.c_str());
    return 2;
  }
  std::string beside;
  size_t slash = opt.game.find_last_of('/');
  beside = (slash == std::string::npos ? std::string() : opt.game.substr(0, slash + 1)) + "runtime";
  if (!S_ISDIR(st.st_mode)) {
    if (!vfs_mount_file(opt.game.c_str())) {
      fprintf(stderr, "vekview: %s isn't a Vek game (no game packed inside it)\n", opt.game.c_str());
      return 2;
    }
    game_dir = "game";
    if (runtime.empty() && vfs_exists("runtime/prelude.vek")) runtime = "runtime";
  }
  if (runtime.empty()) runtime = is_dir(beside) ? beside : VEK_BUILT_RUNTIME_DIR;

  // Play mode runs the game's scripts as any player's engine does, within the script memory
  // the game gets anywhere; edit mode runs nothing.
  bool play = opt.play > 0;
  int started = play ? engine_init(game_dir.c_str(), runtime.c_str()) : engine_init_edit(game_dir.c_str(), runtime.c_str());
  if (!started || engine_open_failed()) {
    fprintf(stderr, "vekview: %s could not be opened (see the messages above)\n", opt.game.c_str());
    engine_shutdown();
    return 2;
  }

  bool capture = !opt.capture.empty();
  const char *env = getenv("VEK_GFX");
  if (capture) gfx_set_backend(GFX_BACKEND_CAPTURE);
  else if (!env || !*env) gfx_set_backend(GFX_BACKEND_HEADLESS);
  SetTraceLogLevel(LOG_WARNING);
  // The clock is set before the window opens, so the first frame's time counts from it exactly
  // and every frame after lasts exactly what the clock advanced: particles spawn alike each run.
  gfx_clock_set(opt.clock);
  InitWindow(opt.width, opt.height, "vekview");
  if (!IsWindowReady() || (!capture && !gfx_has_gl())) {
    fprintf(stderr, "vekview: no OpenGL to draw with (headless EGL, or a window with VEK_GFX=window)\n");
    if (IsWindowReady()) CloseWindow();
    gfx_clock_release();
    engine_shutdown();
    return 1;
  }
  // The edit view is the studio's: no audio, no post-processing, non-player characters still.
  // Playing, or asked for post-processing, the view is the engine program's, so characters move,
  // effects run and the post effects apply.
  g_fx_studio = play || opt.post ? 0 : 1;
  // A played game's Sounds run as a player's would (loading, events, properties), but a tool that
  // renders pictures never makes a noise: the audio device is SDL's silent one.
  if (!g_fx_studio) setenv("SDL_AUDIODRIVER", "dummy", 1);
  frontend_init();
  gui_init();

  // Asked-for quality goes into the Environment, which the lighting update reads each frame
  // (so the shadow maps follow it too).
  if (Instance *lighting = engine_service("Environment")) {
    static const int realistic = prop_intern("RealisticGraphics"), ultra = prop_intern("UltraGraphics");
    PropSlot *r = prop_edit(lighting, realistic), *u = prop_edit(lighting, ultra);
    if (opt.realistic && r) r->v[0] = 1;
    if (opt.ultra && u) u->v[0] = 1;
  }

  Instance **parts = nullptr;
  int count = engine_collect_parts(&parts);
  Camera3D cam;
  if (opt.has_camera) {
    cam = Camera3D{opt.cam_pos, opt.cam_target, {0, 1, 0}, opt.fovy, CAMERA_PERSPECTIVE};
  } else {
    cam = view_frame(parts, count, opt.fovy);
  }

  // What the game queued while it opened (an Explosion read with the world bursts) is handed
  // over before the first step, which would drop it. The record keeps every frame's commands.
  std::string commands;
  auto hand_over = [&](long frame) {
    std::string queued = view_command_text(frame);
    frontend_commands();
    if (!queued.empty()) commands += queued + view_effects_text(frame);
  };
  hand_over(0);
  // Every played frame is drawn, as a player's would be: skinned clips and effects advance by
  // the time between drawn frames. The picture is the frame after the last step. The edit
  // view's frames only draw (and so run the effects).
  long steps = play ? std::max(1L, std::lround(opt.play / VIEW_STEP)) : opt.frames;
  for (long i = 0; i < steps; i++) {
    if (play) {
      engine_step(VIEW_STEP);
      hand_over(i + 1);
    }
    gfx_clock_advance(VIEW_STEP);
    if (play && i + 1 == steps) break;
    BeginDrawing();
    view_draw_frame(cam, opt.width, opt.height, !play);
    EndDrawing();
  }
  count = engine_collect_parts(&parts);
  Shader lit = render_lit_shader();

  if (capture) gfx_capture_begin(false);
  BeginDrawing();
  view_draw_frame(cam, opt.width, opt.height, !play);
  Image shot{};
  if (!capture) shot = LoadImageFromScreen();
  EndDrawing();
  int code = 0;
  if (capture) {
    gfx_capture_end();
    char head[400];
    snprintf(head, sizeof head, "# vekview %dx%d camera %g,%g,%g -> %g,%g,%g fov %g clock %g %s parts %d\n",
             opt.width, opt.height, cam.position.x, cam.position.y, cam.position.z, cam.target.x, cam.target.y,
             cam.target.z, cam.fovy, GetTime(), g_wl.ultra ? "ultra" : g_wl.realistic ? "realistic" : "classic",
             count);
    std::string text = std::string(head) + commands + view_capture_text(gfx_capture(), lit);
    FILE *f = fopen(opt.capture.c_str(), "wb");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size()) {
      fprintf(stderr, "vekview: can't write %s\n", opt.capture.c_str());
      code = 1;
    }
    if (f && fclose(f) != 0 && code == 0) {
      fprintf(stderr, "vekview: can't write %s\n", opt.capture.c_str());
      code = 1;
    }
  } else {
    if (!IsImageValid(shot) || !ExportImage(shot, opt.out.c_str())) {
      fprintf(stderr, "vekview: can't write %s\n", opt.out.c_str());
      code = 1;
    }
    UnloadImage(shot);
  }
  gui_shutdown();
  frontend_shutdown();
  asset_unload_all();
  CloseWindow();
  gfx_clock_release();
  engine_shutdown();
  return code;
}
