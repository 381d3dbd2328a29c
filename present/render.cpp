// render.cpp - The world light record, the CPU lighting of flat faces and the lit world shader.
#include "render.h"

#include "raymath.h"
#include "shadow.h"
#include "rlgl.h"

// Filled by position with the numbers render_default_light sets, so a new or moved field in
// WorldLight shifts them; change both places together.
WorldLight g_wl = {
    {0.42f, 0.82f, 0.38f}, {0.38f, 0.38f, 0.38f}, {0, 0, 0}, {0.62f, 0.62f, 0.62f}, {0.75f, 0.75f, 0.75f},
    0.0f, 100000.0f, 0.0f, 1.0f, 0, {}, 0, 0, 0, 0.0f, {0, 0, 0}, {0, 0, 0},
};

int fullbright = 0;
int shadowPass = 0;
int flat2d = 0;
// Set by lit_begin to the same value as the shader's real uniform, so that CPU code such as edge
// and the shader agree on which look is being drawn.
int realNow = 0;

// Clears the whole record first, so lamps, moonlight and the realistic switches are off, then sets
// what must not be zero.
void render_default_light(WorldLight *wl) {
  *wl = WorldLight{};
  const float sun[3] = {0.42f, 0.82f, 0.38f};
  for (int c = 0; c < 3; c++) {
    wl->sunDir[c] = sun[c];
    // Sun and ambient add up to 1: in the classic look a face turned straight to the sun gets 0.62
    // + 0.38 and keeps its own colour. The realistic shader is scaled to the same numbers: the
    // length of (0.38, 0.38, 0.38) is 0.658 and the mean ambient is 0.62, the two divisors it
    // uses, so this light gives a strength of 1 for each.
    wl->sunColor[c] = 0.38f;
    wl->ambient[c] = 0.62f;
    wl->fogColor[c] = 0.75f;
  }
  // So far out that the linear fog hardly shows: at 500 studs it is 500 / 100000 = 0.005.
  wl->fogEnd = 100000.0f;
  wl->lightK = 1.0f;
}

// Two steps, so the light factors of a normal are worked out apart from the colour they multiply.
uint32_t shade(float r, float g, float b, float a, Vector3 normal) {
  float k[3];
  shade_factors(normal, k);
  return shade_pack(r, g, b, a, k);
}

void rl_begin(int mode, unsigned int texture) {
  unsigned int id = texture ? texture : rlGetTextureIdDefault();
  rlSetTexture(id);
  rlBegin(mode);
  // Repeated on purpose: when the mode changes, rlBegin opens a new draw call that starts with the
  // default texture, and the texture set before it would be lost.
  rlSetTexture(id);
}

// Row-major matrix times column vector. The sums go through locals, so out may be the same array
// as v. With the rows (0,0,1), (0,1,0), (-1,0,0), the vector (1,0,0) becomes (0,0,-1).
void mul(float out[3], const float m[9], const float v[3]) {
  float x = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  float y = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  float z = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

//----------------------------------------------------------------------------------------------
// The lit world shader

int litOn = 0;

namespace {

// wpos is the position that fog, lamps and shadows work with. Batched faces are already in world
// coordinates and need matModel as the identity; meshes bring their own transform.
const char *const kLitVs = R"(#version 330
in vec3 vertexPosition;
in vec2 vertexTexCoord;
in vec4 vertexColor;
in vec3 vertexNormal;
uniform mat4 mvp;
uniform mat4 matModel;
out vec3 wpos;
out vec2 uv;
out vec4 col;
out vec3 vn;
void main() {
  wpos = (matModel * vec4(vertexPosition, 1.0)).xyz;
  uv = vertexTexCoord;
  col = vertexColor;
  vn = mat3(matModel) * vertexNormal;
  gl_Position = mvp * vec4(vertexPosition, 1.0);
}
)";

// Classic path: faces arrive lit by shade; this adds the lights and the fog (and the sun for
// meshes). Realistic path: everything per pixel in linear light, tone mapped at the end.
const char *const kLitFs = R"(#version 330
in vec3 wpos;
in vec2 uv;
in vec4 col;
in vec3 vn;
uniform sampler2D texture0;
uniform vec4 colDiffuse;
uniform int useVN;
uniform int real;
uniform int emissive;
uniform int shadowOn;
uniform sampler2D shadowMap0;
uniform sampler2D shadowMap1;
uniform mat4 lightVP0;
uniform mat4 lightVP1;
uniform float shadowTexel;
uniform float shadowSoft;
uniform vec2 shadowTexelStuds;
uniform vec3 skyZen;
uniform vec3 skyHor;
uniform int shTaps;
uniform int ultra;
uniform float matRough;
uniform float matMetal;
uniform float bumpK;
uniform sampler2D normalMap;
uniform sampler2D roughMap;
uniform sampler2D metalMap;
uniform int hasNormal;
uniform int hasRough;
uniform int hasMetal;
uniform int nLights;
uniform vec3 lPos[16];
uniform vec3 lCol[16];
uniform vec4 lDir[16];
uniform float lRange[16];
uniform vec3 camPos;
uniform vec3 fogColor;
uniform vec3 fogP;
uniform float lightK;
uniform int useSun;
uniform vec3 sunDir;
uniform vec3 sunC;
uniform vec3 moonC;
uniform vec3 ambC;
out vec4 finalColor;

const vec2 pk[16] = vec2[16](
  vec2(-0.613, 0.617), vec2(0.170, -0.040), vec2(-0.299, -0.792), vec2(0.645, 0.493),
  vec2(-0.651, -0.174), vec2(0.421, -0.633), vec2(-0.013, 0.959), vec2(0.952, -0.103),
  vec2(-0.946, 0.270), vec2(0.311, 0.348), vec2(-0.384, 0.172), vec2(0.732, -0.452),
  vec2(0.102, -0.412), vec2(-0.208, 0.444), vec2(0.497, 0.791), vec2(-0.790, -0.534));

float mean3(vec3 v) { return 0.3333 * (v.r + v.g + v.b); }
vec3 grey(vec3 v) { return vec3(mean3(v)); }
vec3 toLin(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }

vec3 skyAt(vec3 d) {
  if (d.y < 0.0) return skyHor * mix(0.55, 0.25, clamp(-d.y * 3.0, 0.0, 1.0));
  return mix(skyHor, skyZen, sqrt(clamp(d.y, 0.0, 1.0)));
}

// A bilinearly weighted 2 x 2 depth comparison: 1 = lit.
float lit4(sampler2D map, vec2 p, float z) {
  vec2 px = p / shadowTexel - 0.5;
  vec2 fr = fract(px);
  vec2 b = (floor(px) + 0.5) * shadowTexel;
  float t00 = z > textureLod(map, b, 0.0).r ? 0.0 : 1.0;
  float t10 = z > textureLod(map, b + vec2(shadowTexel, 0.0), 0.0).r ? 0.0 : 1.0;
  float t01 = z > textureLod(map, b + vec2(0.0, shadowTexel), 0.0).r ? 0.0 : 1.0;
  float t11 = z > textureLod(map, b + vec2(shadowTexel, shadowTexel), 0.0).r ? 0.0 : 1.0;
  return mix(mix(t00, t10, fr.x), mix(t01, t11, fr.x), fr.y);
}

float cascadeLit(sampler2D map, vec3 q, float ndl, float studs) {
  float bias = (studs * 1.5 + 0.03 + 0.12 * (1.0 - ndl)) / 899.0;
  float r = (1.0 + shadowSoft * 0.35 / studs) * shadowTexel;
  float s = 0.0;
  for (int i = 0; i < 16; i++) {
    if (i >= shTaps) break;
    s += lit4(map, q.xy + pk[i] * r, q.z - bias);
  }
  return s / float(max(shTaps, 1));
}

// A point in a cascade's map: x, y in 0..1 across the map, z its depth in 0..1.
vec3 inCascade(mat4 vp, vec3 p) {
  vec4 c = vp * vec4(p, 1.0);
  return c.xyz / c.w * 0.5 + 0.5;
}

float sunShadow(vec3 p, vec3 n, float ndl) {
  vec3 q0 = inCascade(lightVP0, p + n * shadowTexelStuds.x * 1.5);
  vec2 e0 = min(q0.xy, 1.0 - q0.xy);
  float m0 = min(e0.x, e0.y);
  if (m0 > 0.04 && q0.z < 1.0) return cascadeLit(shadowMap0, q0, ndl, shadowTexelStuds.x);
  vec3 q1 = inCascade(lightVP1, p + n * shadowTexelStuds.y * 1.5);
  if (q1.x <= 0.0 || q1.y <= 0.0 || q1.x >= 1.0 || q1.y >= 1.0 || q1.z >= 1.0) return 1.0;
  float s = cascadeLit(shadowMap1, q1, ndl, shadowTexelStuds.y);
  if (m0 > 0.0 && q0.z < 1.0)
    s = mix(s, cascadeLit(shadowMap0, q0, ndl, shadowTexelStuds.x), clamp(m0 / 0.04, 0.0, 1.0));
  vec2 e = min(q1.xy, 1.0 - q1.xy);
  return mix(1.0, s, clamp(min(e.x, e.y) * 14.0, 0.0, 1.0));
}

// Light i at this pixel: its attenuation (0 at or beyond its range) and the unit direction L
// towards it.
float lampAtt(int i, out vec3 L) {
  L = lPos[i] - wpos;
  float d = length(L);
  if (d >= lRange[i]) return 0.0;
  L = L / max(d, 0.0001);
  float att = 1.0 - d / lRange[i];
  att *= att;
  float w = lDir[i].w;
  if (w > -1.5) att *= smoothstep(w, w + 0.1, dot(-L, lDir[i].xyz));
  return att;
}

vec3 aces(vec3 x) { return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }

void main() {
  vec4 base = texture(texture0, uv) * colDiffuse * col;
  vec3 dpx = dFdx(wpos);
  vec3 dpy = dFdy(wpos);
  vec3 n = cross(dpx, dpy);
  float nlen = length(n);
  n = nlen > 1e-8 ? n / nlen : vec3(0.0, 1.0, 0.0);
  if (useVN == 1 && length(vn) > 1e-6) n = normalize(vn);
  else if (dot(n, camPos - wpos) < 0.0) n = -n;
  if (ultra == 1 && real == 1) {
    vec3 r1 = cross(dpy, n);
    vec3 r2 = cross(n, dpx);
    if (hasNormal == 1) {
      vec2 dux = dFdx(uv);
      vec2 duy = dFdy(uv);
      vec3 T = r1 * dux.x + r2 * duy.x;
      vec3 B = r1 * dux.y + r2 * duy.y;
      float s = inversesqrt(max(dot(T, T), dot(B, B)) + 1e-12);
      vec3 tn = texture(normalMap, uv).xyz * 2.0 - 1.0;
      n = normalize(T * s * tn.x + B * s * tn.y + n * tn.z);
    } else if (bumpK > 0.0) {
      float h = mean3(texture(texture0, uv).rgb) * bumpK;
      float det = dot(dpx, r1);
      vec3 g = sign(det) * (dFdx(h) * r1 + dFdy(h) * r2);
      n = normalize(abs(det) * n - g);
    }
  }
  if (useSun == 1 && real == 0) {
    float d = dot(n, sunDir);
    base.rgb *= ambC + sunC * max(d, 0.0) + moonC * max(-d, 0.0);
  }
  float dist = length(wpos - camPos);
  float f = clamp((dist - fogP.x) / max(fogP.y - fogP.x, 0.001), 0.0, 1.0);
  if (fogP.z > 0.0) f = max(f, 1.0 - exp(-dist * fogP.z));
  if (real == 0) {
    vec3 add = vec3(0.0);
    for (int i = 0; i < 16; i++) {
      if (i >= nLights) break;
      vec3 L;
      float att = lampAtt(i, L);
      if (att > 0.0) add += lCol[i] * att * (0.2 + 0.8 * max(dot(n, L), 0.0));
    }
    vec3 rgb = base.rgb * (1.0 + add * lightK);
    finalColor = vec4(mix(rgb, fogColor, f), base.a);
    return;
  }
  vec3 V = normalize(camPos - wpos);
  if (emissive == 1) {
    finalColor = vec4(mix(min(base.rgb * 1.25, vec3(1.0)), fogColor, f * 0.6), base.a);
    return;
  }
  vec3 alb = toLin(base.rgb);
  float ndl = dot(n, sunDir);
  float sh = (shadowOn == 1 && ndl > 0.0) ? sunShadow(wpos, n, ndl) : 1.0;
  float sunI = length(sunC) / 0.658;
  vec3 sunL = toLin(sunC / max(max(sunC.r, sunC.g), max(sunC.b, 0.0001))) * sunI * 1.15;
  vec3 moonL = moonC * 1.2;
  float ambK = mean3(ambC) / 0.62;
  vec3 zs = toLin(skyZen);
  vec3 hs = toLin(skyHor);
  vec3 up = mix(grey(zs), zs, 0.3) * 0.6 + 0.07;
  vec3 down = mix(grey(hs), hs, 0.3) * 0.22 + 0.03;
  vec3 hemi = mix(down, up, n.y * 0.5 + 0.5) * ambK;
  vec3 H = normalize(sunDir + V);
  float nv = max(dot(n, V), 0.0);
  vec3 kd = vec3(1.0);
  vec3 c;
  if (ultra == 1) {
    float rough = clamp(matRough * (hasRough == 1 ? texture(roughMap, uv).g : 1.0), 0.045, 1.0);
    float metal = clamp(matMetal * (hasMetal == 1 ? texture(metalMap, uv).b : 1.0), 0.0, 1.0);
    float a = rough * rough;
    float a2 = a * a;
    float nh = max(dot(n, H), 0.0);
    float nl = max(ndl, 0.0);
    float nvv = max(nv, 0.001);
    vec3 F0 = mix(vec3(0.04), alb, metal);
    float dd = nh * nh * (a2 - 1.0) + 1.0;
    float D = a2 / (3.14159 * dd * dd);
    float k = (rough + 1.0) * (rough + 1.0) / 8.0;
    float G = nvv / (nvv * (1.0 - k) + k) * nl / (nl * (1.0 - k) + k);
    vec3 Fs = F0 + (1.0 - F0) * pow(1.0 - max(dot(H, V), 0.0), 5.0);
    vec3 specular = min(D * G * Fs / max(4.0 * nvv * nl, 0.001), vec3(40.0));
    kd = (1.0 - Fs) * (1.0 - metal);
    c = alb * kd * (sunL * nl * sh + moonL * max(-ndl, 0.0) + hemi) + specular * sunL * nl * sh;
    vec3 Fr = F0 + (max(vec3(1.0 - rough), F0) - F0) * pow(1.0 - nvv, 5.0);
    vec3 R = reflect(-V, n);
    vec3 envD = R.y >= 0.0 ? toLin(skyAt(R))
                           : mix(toLin(skyHor) * 0.8, vec3(0.32 * (0.5 + 0.5 * sunI)), clamp(-R.y * 4.0, 0.0, 1.0));
    vec3 env = mix(envD, hemi / max(ambK, 0.05), rough * rough);
    c += env * Fr * ambK * (1.0 - rough * 0.5);
  } else {
    float F = 0.04 + 0.96 * pow(1.0 - nv, 5.0);
    float specular = pow(max(dot(n, H), 0.0), 60.0) * 0.5 * (0.25 + F);
    c = alb * (sunL * max(ndl, 0.0) * sh + moonL * max(-ndl, 0.0) + hemi) + sunL * specular * sh * step(0.0, ndl) +
        toLin(skyAt(reflect(-V, n))) * F * 0.35 * ambK;
  }
  vec3 lamp = vec3(0.0);
  for (int i = 0; i < 16; i++) {
    if (i >= nLights) break;
    vec3 L;
    float att = lampAtt(i, L);
    if (att > 0.0) lamp += toLin(lCol[i]) * att * max(dot(n, L), 0.0) * 1.6;
  }
  c += alb * kd * lamp;
  c = mix(c, toLin(fogColor), f);
  finalColor = vec4(pow(aces(c * 0.62), vec3(1.0 / 2.2)), base.a);
}
)";

// Both sources are read when render_lit_shader builds the shader; changing them later needs
// render_shutdown before they take effect.
const char *litVs = kLitVs;
const char *litFs = kLitFs;

// The uniforms looked up once per build, in the order of litLoc.
enum {
  // U_SHADOW_MAP0 and U_SHADOW_MAP1 must stay neighbours, and so must U_LIGHT_VP0 and U_LIGHT_VP1:
  // lit_begin reaches the second of each pair by adding the cascade index.
  U_USE_VN, U_REAL, U_EMISSIVE, U_SHADOW_ON, U_SHADOW_MAP0, U_SHADOW_MAP1, U_LIGHT_VP0, U_LIGHT_VP1,
  U_SHADOW_TEXEL, U_SHADOW_SOFT, U_SHADOW_TEXEL_STUDS, U_SKY_ZEN, U_SKY_HOR, U_SH_TAPS, U_ULTRA,
  U_MAT_ROUGH, U_MAT_METAL, U_BUMP_K, U_NORMAL_MAP, U_ROUGH_MAP, U_METAL_MAP, U_HAS_NORMAL,
  U_HAS_ROUGH, U_HAS_METAL, U_N_LIGHTS, U_L_POS, U_L_COL, U_L_DIR, U_L_RANGE, U_CAM_POS,
  U_FOG_COLOR, U_FOG_P, U_LIGHT_K, U_USE_SUN, U_SUN_DIR, U_SUN_C, U_MOON_C, U_AMB_C, U_MAT_MODEL,
  U_COUNT
};
// Same order as the enum. For an array such as lPos the plain name gives the location of its first
// element, from which SetShaderValueV fills the rest.
const char *const kLitUniforms[U_COUNT] = {
    "useVN", "real", "emissive", "shadowOn", "shadowMap0", "shadowMap1", "lightVP0", "lightVP1",
    "shadowTexel", "shadowSoft", "shadowTexelStuds", "skyZen", "skyHor", "shTaps", "ultra",
    "matRough", "matMetal", "bumpK", "normalMap", "roughMap", "metalMap", "hasNormal",
    "hasRough", "hasMetal", "nLights", "lPos", "lCol", "lDir", "lRange", "camPos",
    "fogColor", "fogP", "lightK", "useSun", "sunDir", "sunC", "moonC", "ambC", "matModel",
};

Shader lit = {0, nullptr};
int litTried = 0;
int litLoc[U_COUNT];
// The roughness, metalness and bump last uploaded, valid while pbrSet is 1; render_pbr compares
// against them to avoid needless flushes.
float pbrNow[3];
int pbrSet = 0;

// These setters change the uniform at once, while batched vertices are drawn later. Faces already
// queued under the old value must be flushed with rlDrawRenderBatchActive before such a call.
void lit_int(int u, int v) { SetShaderValue(lit, litLoc[u], &v, SHADER_UNIFORM_INT); }
void lit_float(int u, float v) { SetShaderValue(lit, litLoc[u], &v, SHADER_UNIFORM_FLOAT); }
void lit_vec3(int u, const float *v) { SetShaderValue(lit, litLoc[u], v, SHADER_UNIFORM_VEC3); }

}  // namespace

void render_set_lit_source(const char *vs, const char *fs) {
  litVs = vs ? vs : kLitVs;
  litFs = fs ? fs : kLitFs;
}

Shader render_lit_shader() {
  if (litTried) return lit;
  // Set before the build, so a failure is remembered and later calls return id 0 without compiling
  // again.
  litTried = 1;
  lit = LoadShaderFromMemory(litVs, litFs);
  if (lit.id == 0 || lit.id == rlGetShaderIdDefault()) {
    lit = Shader{0, nullptr};  // raylib's fallback: its location table is not ours to change
    return lit;
  }
  for (int u = 0; u < U_COUNT; u++) litLoc[u] = GetShaderLocation(lit, kLitUniforms[u]);
  // DrawMesh finds its uniforms through this table: it uploads each mesh's transform to the model
  // matrix entry.
  lit.locs[SHADER_LOC_MATRIX_MODEL] = litLoc[U_MAT_MODEL];
  // raylib does not look up these three sampler names itself. With the entries filled in, DrawMesh
  // points each sampler at the slot where it binds that map of the material.
  lit.locs[SHADER_LOC_MAP_NORMAL] = litLoc[U_NORMAL_MAP];
  lit.locs[SHADER_LOC_MAP_METALNESS] = litLoc[U_METAL_MAP];
  lit.locs[SHADER_LOC_MAP_ROUGHNESS] = litLoc[U_ROUGH_MAP];
  return lit;
}

void lit_begin(Vector3 camPos) {
  const WorldLight &wl = g_wl;
  const float fogP[3] = {wl.fogStart, wl.fogEnd, wl.fogDensity};
  // The arrays below and the shader's hold a fixed number of lamps, so a count outside 0 to
  // WORLD_LAMPS would overrun them. WORLD_LAMPS must not exceed 16, the size of the shader's
  // arrays.
  int count = wl.lightCount < 0 ? 0 : wl.lightCount > WORLD_LAMPS ? WORLD_LAMPS : wl.lightCount;
  // Without a lit shader this returns before any GL or batch state is touched, and the shader in
  // use stays in use.
  if (render_lit_shader().id == 0) return;

  // Uniform arrays are uploaded from tightly packed memory, so the lamps' fields are regrouped
  // into one array per uniform.
  float pos[WORLD_LAMPS][3], colr[WORLD_LAMPS][3], dir[WORLD_LAMPS][4], range[WORLD_LAMPS];
  for (int i = 0; i < count; i++) {
    const WorldLamp &l = wl.lights[i];
    for (int c = 0; c < 3; c++) {
      pos[i][c] = l.pos[c];
      colr[i][c] = l.color[c];
      dir[i][c] = l.dir[c];
    }
    // The shader reads w as the cosine at the cone's edge: with 0.8 the light is zero at a cosine
    // of 0.8 and full from 0.9 on. A value of -1.5 or less skips the cone test, so the lamp shines
    // in all directions.
    dir[i][3] = l.cone;
    // The light falls to zero at this distance as a squared ramp: halfway there it is (1 - 0.5)
    // squared = 0.25.
    range[i] = l.range;
  }

  // Draws what is still queued before the uniforms below change.
  rlDrawRenderBatchActive();
  BeginShaderMode(lit);
  lit_int(U_N_LIGHTS, count);
  // With no lamps the arrays hold nothing worth sending, and the shader's loops stop at nLights
  // before reading them.
  if (count > 0) {
    SetShaderValueV(lit, litLoc[U_L_POS], pos, SHADER_UNIFORM_VEC3, count);
    SetShaderValueV(lit, litLoc[U_L_COL], colr, SHADER_UNIFORM_VEC3, count);
    SetShaderValueV(lit, litLoc[U_L_DIR], dir, SHADER_UNIFORM_VEC4, count);
    SetShaderValueV(lit, litLoc[U_L_RANGE], range, SHADER_UNIFORM_FLOAT, count);
  }

  const float cam[3] = {camPos.x, camPos.y, camPos.z};
  lit_vec3(U_CAM_POS, cam);
  lit_vec3(U_FOG_COLOR, wl.fogColor);
  // The shader takes the larger of the linear fog between start and end and, when the density is
  // above 0, the exponential fog 1 - exp(-distance * density).
  lit_vec3(U_FOG_P, fogP);
  lit_float(U_LIGHT_K, wl.lightK);
  SetShaderValueMatrix(lit, litLoc[U_MAT_MODEL], MatrixIdentity());
  // Part faces reach the shader already lit by shade in the classic look; adding the sun here
  // would light them twice. Meshes switch it on in render_mesh_begin.
  lit_int(U_USE_SUN, 0);
  lit_vec3(U_SUN_DIR, wl.sunDir);
  lit_vec3(U_SUN_C, wl.sunColor);
  lit_vec3(U_MOON_C, wl.moonColor);
  lit_vec3(U_AMB_C, wl.ambient);

  int real = wl.realistic ? 1 : 0;
  // Shadows need both the realistic look and maps that are ready; otherwise the shader takes every
  // point as lit and the maps are not bound.
  int shadowOn = real && g_shadow.shadowReady;
  lit_int(U_REAL, real);
  float size = (float)g_shadow.shadowSize;
  float texel = 1.0f / size;
  // With maps of 2048 texels these are about 0.025 and 0.146 studs. The shader uses them to push
  // the sample point off the surface and to size its depth bias, so the coarser cascade gets the
  // larger offsets.
  const float studs[2] = {52.0f / size, 300.0f / size};  // one shadow texel in studs, per cascade
  lit_int(U_EMISSIVE, 0);

  // Ultra builds on the realistic path and is forced off without it.
  int ultra = wl.ultra && real ? 1 : 0;
  lit_int(U_ULTRA, ultra);
  // The number of entries used from the shader's 16-point sampling pattern; a larger number would
  // bring nothing.
  lit_int(U_SH_TAPS, ultra ? 16 : 8);
  lit_int(U_HAS_NORMAL, 0);
  lit_int(U_HAS_ROUGH, 0);
  lit_int(U_HAS_METAL, 0);

  // Forces the upload that follows. A rebuilt shader starts with its uniforms at zero while pbrNow
  // may still hold equal numbers from the old one, and render_pbr would then skip them.
  pbrSet = 0;
  render_pbr(0.6f, 0.0f, 0.0f);

  lit_int(U_SHADOW_ON, shadowOn);
  lit_float(U_SHADOW_TEXEL, texel);
  SetShaderValue(lit, litLoc[U_SHADOW_TEXEL_STUDS], studs, SHADER_UNIFORM_VEC2);
  // Divided by the cascade's studs per texel in the shader, so the blur keeps a similar width in
  // the world across both cascades. A softness of 0.5 at 0.025 studs per texel gives a radius of 1
  // + 0.175 / 0.025 = 8 texels.
  lit_float(U_SHADOW_SOFT, wl.shadowSoftness);
  lit_vec3(U_SKY_ZEN, wl.skyZenith);
  lit_vec3(U_SKY_HOR, wl.skyHorizon);

  for (int k = 0; k < SHADOW_CASCADES; k++) {
    // Set even with shadows off, so the two samplers do not stay on unit 0 beside the surface
    // texture.
    lit_int(U_SHADOW_MAP0 + k, kShadowUnit[k]);
    if (!shadowOn) continue;
    // rlSetUniformMatrix writes to whichever program is enabled, unlike the SetShaderValue calls,
    // which enable the shader themselves.
    rlEnableShader(lit.id);
    rlSetUniformMatrix(litLoc[U_LIGHT_VP0 + k], g_shadow.lightVP[k]);
    rlActiveTextureSlot(kShadowUnit[k]);
    rlEnableTexture(g_shadow.shDepth[k]);
    // Back to slot 0, or the next texture bound would replace the shadow map in its slot.
    rlActiveTextureSlot(0);
  }

  // Set last, once the shader is fully prepared; render_mesh_begin and render_mesh_done do nothing
  // until then.
  litOn = 1;
  realNow = real;
}

void render_pbr(float rough, float metal, float bump) {
  // Exact comparison is enough, because equal materials bring identical numbers. Runs of parts
  // with the same material thus stay in one batch instead of being flushed part by part.
  if (pbrSet && rough == pbrNow[0] && metal == pbrNow[1] && bump == pbrNow[2]) return;
  if (lit.id == 0) return;
  // Faces queued so far belong to the previous material and must be drawn before its numbers are
  // replaced.
  rlDrawRenderBatchActive();
  pbrNow[0] = rough;
  pbrNow[1] = metal;
  pbrNow[2] = bump;
  pbrSet = 1;
  lit_float(U_MAT_ROUGH, rough);
  lit_float(U_MAT_METAL, metal);
  lit_float(U_BUMP_K, bump);
}

void render_emissive(int on) {
  if (lit.id == 0) return;
  rlDrawRenderBatchActive();
  lit_int(U_EMISSIVE, on ? 1 : 0);
}

// Does not flush: part faces still queued here would later be drawn with the mesh settings. Each
// call needs a render_mesh_done before parts are drawn again.
void render_mesh_begin(int vertexNormals, int normalMap, int roughMap, int metalMap) {
  if (!litOn || lit.id == 0) return;
  lit_int(U_USE_SUN, 1);
  lit_int(U_USE_VN, vertexNormals ? 1 : 0);
  lit_int(U_HAS_NORMAL, normalMap ? 1 : 0);
  lit_int(U_HAS_ROUGH, roughMap ? 1 : 0);
  lit_int(U_HAS_METAL, metalMap ? 1 : 0);
}

void render_mesh_done() {
  if (!litOn || lit.id == 0) return;
  // DrawMesh leaves the last mesh's transform in matModel. Batched faces are already in world
  // coordinates, and that transform would displace their fog, lamps and shadows.
  SetShaderValueMatrix(lit, litLoc[U_MAT_MODEL], MatrixIdentity());
  lit_int(U_USE_SUN, 0);
  lit_int(U_USE_VN, 0);
  lit_int(U_HAS_NORMAL, 0);
  lit_int(U_HAS_ROUGH, 0);
  lit_int(U_HAS_METAL, 0);
}

// Releases GL objects, so the context must still exist. Clearing litTried lets the next
// render_lit_shader build again, also after a failure.
void render_shutdown() {
  shadow_free();
  if (lit.id) UnloadShader(lit);
  lit = Shader{0, nullptr};
  litTried = 0;
}
