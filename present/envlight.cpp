// envlight.cpp - World environment lighting: the sun and moon from the time of day and latitude,
// their colours and the ambient with exposure, the sky colours, linear fog or atmospheric haze,
// the quality and shadow switches, and the 16 lights nearest the camera.
#include "envlight.h"

#include "frontend.h"
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "render.h"
#include "startup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

SkyState g_sky = {};

namespace {

// Sun tint near the horizon and high in the sky, moonlight, and the ambient tint at night.
constexpr float WARM[3] = {1.0f, 0.62f, 0.38f};
constexpr float NOON[3] = {1.0f, 0.98f, 0.94f};
constexpr float MOON[3] = {0.55f, 0.65f, 0.9f};
constexpr float NIGHT[3] = {0.55f, 0.6f, 0.85f};

// Defaults of the Environment when it or a property is absent.
constexpr float OUTDOOR_AMBIENT[3] = {0.5f, 0.5f, 0.5f};
constexpr float AMBIENT_BASE = 0.27450982f; // 70/255: the Ambient that adds nothing
constexpr float AMBIENT[3] = {AMBIENT_BASE, AMBIENT_BASE, AMBIENT_BASE};
constexpr float NO_SHIFT[3] = {0, 0, 0};
constexpr float WHITE_LIGHT[3] = {1, 1, 1};
constexpr float FOG_GREY[3] = {0.75f, 0.75f, 0.75f};
constexpr float ATMOSPHERE_COLOR[3] = {0.78f, 0.67f, 0.42f};

// The farthest a light reaches, and the fog end of an atmosphere (its haze is all exponential).
constexpr float LIGHT_RANGE_MAX = 60;
constexpr float ATMOSPHERE_FOG_END = 1e9f;

// Property ids, interned once: the update runs every frame.
struct Ids {
  int clock, latitude, brightness, exposure, outdoor, ambient, shift_top, fog_color, fog_start, fog_end;
  int realistic, ultra, shadows, softness;
  int density, haze, color;
  int bodies, stars, sun_size, moon_size;
  int enabled, range, angle, face;
};
Ids id;
bool ids_ready = false;

void intern_ids() {
  if (ids_ready) return;
  id = {prop_intern("ClockTime"), prop_intern("GeographicLatitude"), prop_intern("Brightness"),
        prop_intern("ExposureCompensation"), prop_intern("OutdoorAmbient"), prop_intern("Ambient"),
        prop_intern("ColorShift_Top"), prop_intern("FogColor"), prop_intern("FogStart"), prop_intern("FogEnd"),
        prop_intern("RealisticGraphics"), prop_intern("UltraGraphics"), prop_intern("GlobalShadows"),
        prop_intern("ShadowSoftness"), prop_intern("Density"), prop_intern("Haze"), prop_intern("Color"),
        prop_intern("CelestialBodiesShown"), prop_intern("StarCount"), prop_intern("SunAngularSize"),
        prop_intern("MoonAngularSize"), prop_intern("Enabled"), prop_intern("Range"), prop_intern("Angle"),
        prop_intern("Face")};
  ids_ready = true;
}

// ---- Reading the world ----

const PropSlot *slot_of(const Instance *inst, int pid) { return inst ? prop_get(inst, pid) : nullptr; }

// v, or def when v is not a finite number.
double finite_or(double v, double def) { return std::isfinite(v) ? v : def; }

// A world's number as the lighting reads it: def when not finite, else within +-ENV_NUM_LIMIT.
double world_num(double v, double def) { return std::clamp(finite_or(v, def), -ENV_NUM_LIMIT, ENV_NUM_LIMIT); }

// A number property, def when absent; otherwise as world_num reads it.
double num(const Instance *inst, int pid, double def) {
  const PropSlot *s = slot_of(inst, pid);
  return s ? world_num(s->v[0], def) : def;
}

bool flag(const Instance *inst, int pid, bool def) {
  const PropSlot *s = slot_of(inst, pid);
  return s ? s->v[0] != 0 : def;
}

// A Color3 property into out, def when absent; each channel as world_num reads it.
void colour(const Instance *inst, int pid, const float def[3], float out[3]) {
  const PropSlot *s = slot_of(inst, pid);
  for (int c = 0; c < 3; c++) out[c] = s ? static_cast<float>(world_num(s->v[c], def[c])) : def[c];
}

float smooth(float o) { return o * o * (3 - 2 * o); }

float mean(const float v[3]) { return (v[0] + v[1] + v[2]) / 3; }

bool all_finite(const float *v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// ---- The sun ----

// The unit direction towards the sun at `hours` and `latitude` degrees: rising at -x at 6,
// highest at 12, setting at +x at 18, always tilted towards +z.
void sun_direction(double hours, double latitude, float out[3]) {
  double h = std::fmod(hours, 24.0);
  if (h < 0) h += 24;
  // cos(lat / 2) and sin(lat) both repeat every 720 degrees; wrapping first keeps the float exact.
  float lat = static_cast<float>(std::fmod(latitude, 720.0)) * GEOM_DEG2RAD;
  float a = (static_cast<float>(h) - 6) / 24 * 2 * PI;
  float v[3] = {-std::cos(a), std::cos(lat / 2) * std::sin(a), 0.5f * std::sin(lat) * std::sin(a) + 0.32f};
  // |v| > 0: z is 0.32 whenever x and y both vanish (sin a = +-1 with cos(lat / 2) = 0 means sin lat = 0).
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int c = 0; c < 3; c++) out[c] = v[c] / len;
}

// ---- Lights ----

// A light candidate: its squared distance to the camera and its index in g_fx.lights.
struct Cand {
  float d2;
  int32_t index;
};

Cand *cand = nullptr; // reused across frames, never shrunk
size_t ccap = 0;

// qsort order of candidates: nearer first; at equal distance the earlier light, so the choice
// between equally near lights does not change from frame to frame.
int by_near(const void *pa, const void *pb) {
  const Cand *a = static_cast<const Cand *>(pa), *b = static_cast<const Cand *>(pb);
  if (a->d2 != b->d2) return a->d2 < b->d2 ? -1 : 1;
  return (a->index > b->index) - (a->index < b->index);
}

// Room for n candidates, growing to twice n; false when the array cannot grow.
bool grow_cand(size_t n) {
  if (n <= ccap) return true;
  void *grown = realloc(cand, sizeof(Cand) * n * 2);
  if (!grown) return false;
  cand = static_cast<Cand *>(grown);
  ccap = n * 2;
  return true;
}

// Fills lamp from light (its anchor found by the gathering); false when the light takes no
// slot: no positive range, or a position or direction that is not finite.
bool make_lamp(Instance *light, WorldLamp *lamp) {
  float p[3], rot[9];
  if (!fx_world_point(light->parent, p, rot)) return false;
  float range = std::min(static_cast<float>(num(light, id.range, 0)), LIGHT_RANGE_MAX);
  if (!(range > 0)) return false;
  WorldLamp l = *lamp; // a point light keeps the slot's old dir, which nobody reads
  float b = static_cast<float>(num(light, id.brightness, 0)), k[3];
  colour(light, id.color, WHITE_LIGHT, k); // no Color lights white: (B, B, B)
  for (int c = 0; c < 3; c++) l.color[c] = k[c] * b;
  l.range = range;
  if (light->class_name[0] == 'P') { // PointLight: omnidirectional
    memcpy(l.pos, p, sizeof p);
    l.cone = -2;
  } else { // SpotLight, SurfaceLight
    float angle = static_cast<float>(num(light, id.angle, 0));
    angle = std::min(std::max(angle, 0.0f), 180.0f);
    float n[3];
    fx_face_normal(static_cast<int>(num(light, id.face, 0)), n);
    Mat3 r;
    memcpy(r.m, rot, sizeof r.m);
    geom_dir_world(l.dir, &r, n);
    l.cone = std::cos(angle * 0.5f * GEOM_DEG2RAD);
    float base[3] = {p[0], p[1], p[2]};
    Instance *part = light->parent;
    if (strcmp(light->class_name, "SurfaceLight") == 0 && part->is_part) {
      // A surface light shines from the centre of its face of the part.
      float half[3], off[3], world_off[3];
      part_half_size(part, half);
      for (int c = 0; c < 3; c++) off[c] = n[c] * half[c];
      geom_dir_world(world_off, &r, off);
      for (int c = 0; c < 3; c++) base[c] += world_off[c];
      if (angle >= 179) l.cone = -0.05f; // the whole half-space in front of the face
    }
    for (int c = 0; c < 3; c++) l.pos[c] = base[c] - l.dir[c] * 0.05f;
  }
  if (!all_finite(l.pos, 3) || !all_finite(l.color, 3) || !all_finite(l.dir, 3)) return false;
  *lamp = l;
  return true;
}

// The lights nearest camPos into g_wl.lights, nearest first, at most WORLD_LAMPS.
void gather_lights(Vector3 camPos) {
  g_wl.lightCount = 0;
  const InstList &lights = g_fx.lights;
  size_t want = static_cast<size_t>(std::max(lights.count, 0));
  if (!grow_cand(want)) want = ccap; // the nearest of those that fit still light the world
  size_t n = 0;
  for (size_t i = 0; i < want; i++) {
    Instance *light = lights.items[i];
    if (!flag(light, id.enabled, false) || !(num(light, id.brightness, 0) > 0)) continue;
    float p[3];
    if (!fx_world_point(light->parent, p, nullptr)) continue;
    float dx = p[0] - camPos.x, dy = p[1] - camPos.y, dz = p[2] - camPos.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    // A distance that is not a number would break the sort's order: such a light counts as
    // farthest (and make_lamp refuses it, or the camera is nowhere and any order will do).
    cand[n++] = {std::isnan(d2) ? INFINITY : d2, static_cast<int32_t>(i)};
  }
  if (n > 1) qsort(cand, n, sizeof(Cand), by_near);
  for (size_t i = 0; i < n && g_wl.lightCount < WORLD_LAMPS; i++)
    if (make_lamp(lights.items[cand[i].index], &g_wl.lights[g_wl.lightCount])) g_wl.lightCount++;
}

} // namespace

void fxw_update(Camera3D camera, float) {
  intern_ids();
  Instance *env = engine_service("Environment");
  Instance *atm = g_fx.atmosphere, *sky = g_fx.sky;
  WorldLight &wl = g_wl;

  // The sun, from the time of day and latitude (absent, not finite: 14 o'clock on the equator).
  const PropSlot *clock = slot_of(env, id.clock), *lat = slot_of(env, id.latitude);
  sun_direction(clock ? finite_or(clock->v[0], 14) : 14, lat ? finite_or(lat->v[0], 0) : 0, wl.sunDir);
  float y = wl.sunDir[1];
  float t = (y + 0.12f) / 0.34f < 0 ? 0 : smooth(std::min(1.0f, (y + 0.12f) / 0.34f));
  float twilight = 1 - std::min(1.0f, std::fabs(y) / 0.35f);
  float s = y < 0 ? 0 : smooth(std::min(1.0f, y / 0.45f));
  float exposure = static_cast<float>(
      std::pow(2.0, std::clamp(num(env, id.exposure, 0), -ENV_EXPOSURE_LIMIT, ENV_EXPOSURE_LIMIT)));
  float b = static_cast<float>(num(env, id.brightness, 2)) * 0.5f;

  // Sun, moon and ambient colours.
  float shift[3], outdoor[3], ambient[3];
  colour(env, id.shift_top, NO_SHIFT, shift);
  colour(env, id.outdoor, OUTDOOR_AMBIENT, outdoor);
  colour(env, id.ambient, AMBIENT, ambient);
  for (int c = 0; c < 3; c++) {
    wl.sunColor[c] = (WARM[c] + (NOON[c] - WARM[c]) * s + shift[c]) * b * 0.38f * t * exposure;
    wl.moonColor[c] = MOON[c] * 0.12f * (1 - t) * exposure;
    float o = outdoor[c] / 0.502f * 0.62f, n = 0.45f * o * NIGHT[c];
    wl.ambient[c] = std::max(0.05f, n + (o - n) * t + (ambient[c] - AMBIENT_BASE) * 0.5f) * exposure;
  }
  wl.lightK = 0.6f / std::max(0.2f, 0.7f * mean(wl.sunColor) + mean(wl.ambient));

  // Sky colours: the horizon takes the fog or the atmosphere below.
  float zenith[3] = {0.012f + 0.388f * t, 0.02f + 0.6f * t, 0.055f + 0.865f * t};
  float horizon[3] = {0.05f + 0.65f * t, 0.07f + 0.76f * t, 0.14f + 0.81f * t};
  float haze = 0;

  // Fog: an Atmosphere's haze, else the Environment's linear fog, else the default fog.
  float daylight = 0.7f * t + 0.3f;
  if (atm) {
    float d = static_cast<float>(num(atm, id.density, 0.395)), hz = static_cast<float>(num(atm, id.haze, 0));
    colour(atm, id.color, ATMOSPHERE_COLOR, g_sky.atmosphereColor);
    float sum = 0.6f * d + 0.08f * hz;
    haze = sum < 0 ? 0 : std::min(0.9f, sum);
    float q = 0.7f * haze, l = 0.75f * t + 0.25f;
    for (int c = 0; c < 3; c++) {
      horizon[c] += (g_sky.atmosphereColor[c] * l - horizon[c]) * q;
      wl.fogColor[c] = horizon[c];
    }
    wl.fogStart = 0;
    wl.fogEnd = ATMOSPHERE_FOG_END;
    wl.fogDensity = 0.0011f * d + 0.0004f * hz;
  } else if (env) {
    float fog[3];
    colour(env, id.fog_color, FOG_GREY, fog);
    for (int c = 0; c < 3; c++) wl.fogColor[c] = fog[c] * daylight;
    wl.fogStart = static_cast<float>(num(env, id.fog_start, 0));
    wl.fogEnd = static_cast<float>(num(env, id.fog_end, 100000));
    wl.fogDensity = 0;
    // A near fog end shows at the horizon too.
    if (slot_of(env, id.fog_end) && wl.fogEnd < 100000)
      for (int c = 0; c < 3; c++) horizon[c] += (wl.fogColor[c] - horizon[c]) * 0.6f;
  } else {
    for (int c = 0; c < 3; c++) wl.fogColor[c] = FOG_GREY[c] * daylight;
    wl.fogStart = 0;
    wl.fogEnd = 100000;
    wl.fogDensity = 0;
  }

  // Quality and shadow switches; a world without an Environment has sun shadows.
  if (env) {
    wl.realistic = flag(env, id.realistic, false) && !engine_is_2d();
    wl.ultra = wl.realistic && flag(env, id.ultra, false);
    wl.globalShadows = flag(env, id.shadows, false);
    wl.shadowSoftness = static_cast<float>(std::clamp(num(env, id.softness, 0.2), 0.0, 1.0));
  } else {
    wl.realistic = wl.ultra = 0;
    wl.globalShadows = 1;
    wl.shadowSoftness = 0.2f;
  }
  memcpy(wl.skyZenith, zenith, sizeof zenith);
  memcpy(wl.skyHorizon, horizon, sizeof horizon);

  // The sky state for the sky and the clouds.
  memcpy(g_sky.sunDir, wl.sunDir, sizeof wl.sunDir);
  g_sky.day = t;
  memcpy(g_sky.horizon, horizon, sizeof horizon);
  memcpy(g_sky.zenith, zenith, sizeof zenith);
  g_sky.twilight = twilight;
  g_sky.haze = haze;
  if (sky) {
    g_sky.bodiesShown = flag(sky, id.bodies, false);
    g_sky.stars = static_cast<int32_t>(num(sky, id.stars, 3000)); // within +-ENV_NUM_LIMIT
    g_sky.sunSize = static_cast<float>(num(sky, id.sun_size, 21));
    g_sky.moonSize = static_cast<float>(num(sky, id.moon_size, 11));
  } else {
    g_sky.bodiesShown = 1;
    g_sky.stars = 3000;
    g_sky.sunSize = 21;
    g_sky.moonSize = 11;
  }

  gather_lights(camera.position);
}
