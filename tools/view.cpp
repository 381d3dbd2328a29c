// view.cpp - The vekview tool's parts: command line, framing camera, the parts-only world drawing
// and the capture record as text.
#include "view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "assets.h"
#include "frame.h"    // engine_collect_parts
#include "gfx_test.h" // backends, clock, capture
#include "geom.h"     // part_aabb
#include "instance.h"
#include "parts.h"    // draw_part
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "startup.h"
#include "state.h" // g_engine.workspace
#include "vfs.h"

#ifndef VEK_BUILT_RUNTIME_DIR
#define VEK_BUILT_RUNTIME_DIR "runtime"
#endif

const char *const kViewUsage =
    "usage: vekview GAME [options]\n"
    "Renders a game folder (or a file with a game packed onto it) in edit mode, without running\n"
    "its scripts or its physics, to a PNG: every part, opaque ones first, then the transparent\n"
    "ones from far to near.\n"
    "  -o, --out FILE         the PNG to write (default view.png)\n"
    "  --size WxH             picture size in pixels (default 1280x720; 16 to 8192 each)\n"
    "  --camera X,Y,Z,TX,TY,TZ  camera position and the point it looks at (default: a view\n"
    "                         from above and in front that frames every part)\n"
    "  --fov DEG              vertical field of view in degrees (default 70; 1 to 179)\n"
    "  --clock SECONDS        the program time the picture is taken at (ForceField pulses;\n"
    "                         default 0)\n"
    "  --realistic            the realistic path: per-pixel lighting by the world shader\n"
    "  --ultra                physically based materials (implies --realistic)\n"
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
                 a == "--clock" || a == "--capture" || a == "--runtime";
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
    } else if (a == "--realistic") {
      opt->realistic = 1;
    } else if (a == "--ultra") {
      opt->realistic = opt->ultra = 1;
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
  return 1;
}

std::vector<Instance *> view_order(Instance *const *parts, int count, Vector3 cam) {
  std::vector<Instance *> order;
  std::vector<std::pair<float, Instance *>> trans;
  for (int i = 0; i < count; i++) {
    Instance *p = parts[i];
    float t = p->transparency;
    if (t <= 0) {
      order.push_back(p);
    } else if (t < 1 && finite3(p->position)) {
      float dx = p->position[0] - cam.x, dy = p->position[1] - cam.y, dz = p->position[2] - cam.z;
      float d2 = dx * dx + dy * dy + dz * dz;
      if (std::isfinite(d2)) trans.push_back({d2, p});
    }
  }
  // Far to near, so nearer glass blends over what lies behind it; a stable sort keeps equal
  // distances in tree order, so the same world always gives the same picture.
  std::stable_sort(trans.begin(), trans.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  for (auto &e : trans) order.push_back(e.second);
  return order;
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

Color view_background() {
  static int id = -1;
  if (id < 0) id = prop_intern("BackgroundColor");
  const PropSlot *s = engine_is_2d() ? prop_get(g_engine.workspace, id) : nullptr;
  if (s) {
    // Colours are 0..1 until drawing; the byte is truncated (and saturates).
    auto byte = [](double v) { return (unsigned char)(!(v > 0) ? 0 : v >= 1 ? 255 : v * 255); };
    return Color{byte(s->v[0]), byte(s->v[1]), byte(s->v[2]), 255};
  }
  return Color{152, 196, 236, 255};
}

void view_draw(const std::vector<Instance *> &order, Camera3D cam) {
  double was_near = rlGetCullDistanceNear(), was_far = rlGetCullDistanceFar();
  rlSetClipPlanes(0.1, 2500.0); // the world's near and far planes
  BeginMode3D(cam);
  flat2d = engine_is_2d();
  lit_begin(cam.position);
  rlEnableBackfaceCulling();
  for (Instance *p : order) draw_part(p);
  rlDrawRenderBatchActive();
  realNow = 0;
  if (litOn) {
    EndShaderMode();
    litOn = 0;
  }
  flat2d = 0;
  EndMode3D();
  rlSetClipPlanes(was_near, was_far);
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

  if (!engine_init_edit(game_dir.c_str(), runtime.c_str()) || engine_open_failed()) {
    fprintf(stderr, "vekview: %s could not be opened (see the messages above)\n", opt.game.c_str());
    engine_shutdown();
    return 2;
  }

  bool capture = !opt.capture.empty();
  const char *env = getenv("VEK_GFX");
  if (capture) gfx_set_backend(GFX_BACKEND_CAPTURE);
  else if (!env || !*env) gfx_set_backend(GFX_BACKEND_HEADLESS);
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(opt.width, opt.height, "vekview");
  if (!IsWindowReady() || (!capture && !gfx_has_gl())) {
    fprintf(stderr, "vekview: no OpenGL to draw with (headless EGL, or a window with VEK_GFX=window)\n");
    if (IsWindowReady()) CloseWindow();
    engine_shutdown();
    return 1;
  }
  gfx_clock_set(opt.clock);
  render_default_light(&g_wl);
  g_wl.realistic = opt.realistic;
  g_wl.ultra = opt.ultra;

  Instance **parts = nullptr;
  int count = engine_collect_parts(&parts);
  Camera3D cam;
  if (opt.has_camera) {
    cam = Camera3D{opt.cam_pos, opt.cam_target, {0, 1, 0}, opt.fovy, CAMERA_PERSPECTIVE};
  } else {
    cam = view_frame(parts, count, opt.fovy);
  }
  std::vector<Instance *> order = view_order(parts, count, cam.position);
  Shader lit = render_lit_shader();

  if (capture) gfx_capture_begin(false);
  BeginDrawing();
  ClearBackground(view_background());
  view_draw(order, cam);
  Image shot{};
  if (!capture) shot = LoadImageFromScreen();
  EndDrawing();
  int code = 0;
  if (capture) {
    gfx_capture_end();
    char head[400];
    snprintf(head, sizeof head, "# vekview %dx%d camera %g,%g,%g -> %g,%g,%g fov %g clock %g %s parts %zu of %d\n",
             opt.width, opt.height, cam.position.x, cam.position.y, cam.position.z, cam.target.x, cam.target.y,
             cam.target.z, cam.fovy, opt.clock, opt.ultra ? "ultra" : opt.realistic ? "realistic" : "classic",
             order.size(), count);
    std::string text = std::string(head) + view_capture_text(gfx_capture(), lit);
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
  asset_unload_all();
  render_shutdown();
  CloseWindow();
  gfx_clock_release();
  engine_shutdown();
  return code;
}
