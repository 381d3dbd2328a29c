// post.cpp - Post-processing: the off-screen target, the post shader and the uniforms each frame
// gathers from the game's post effects and the realistic look.
#include "post.h"

#include "envlight.h"
#include "frontend.h"
#include "instance.h"
#include "props.h"
#include "raymath.h"
#include "render.h"
#include "rlgl.h"
#include "sky.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The post shader, per pixel. The depth texture holds the scene's depths with the world pass's
// near and far planes (0.1 and 2500); a depth of 1 is the cleared sky.
const char *const kPostFs = R"(#version 330
in vec2 fragTexCoord;
in vec4 fragColor;
out vec4 finalColor;
uniform sampler2D texture0;
uniform sampler2D depthTex;
uniform vec2 texel;
uniform float blurSize;
uniform vec3 bloom;
uniform vec4 cc;
uniform vec3 tint;
uniform vec4 rays;
uniform vec4 dof;
uniform vec3 realP;

float lin(float d) {
  const float n = 0.1, f = 2500.0;
  return 2.0 * n * f / (f + n - (2.0 * d - 1.0) * (f - n));
}
vec3 col(vec2 uv) { return texture(texture0, uv).rgb; }
float depth(vec2 uv) { return texture(depthTex, uv).r; }
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec3 blur(vec2 uv, float s) {
  vec3 sum = vec3(0.0);
  float wsum = 0.0;
  for (int y = -3; y <= 3; y++)
    for (int x = -3; x <= 3; x++) {
      float w = exp(-float(x * x + y * y) / 6.0);
      sum += col(uv + vec2(x, y) * texel * s / 3.0) * w;
      wsum += w;
    }
  return sum / wsum;
}

vec3 smoothEdges(vec2 uv) {
  vec3 c = col(uv);
  float m = luma(c);
  float nw = luma(col(uv + vec2(-1.0, -1.0) * texel));
  float ne = luma(col(uv + vec2(1.0, -1.0) * texel));
  float sw = luma(col(uv + vec2(-1.0, 1.0) * texel));
  float se = luma(col(uv + vec2(1.0, 1.0) * texel));
  float lo = min(m, min(min(nw, ne), min(sw, se)));
  float hi = max(m, max(max(nw, ne), max(sw, se)));
  if (hi - lo < max(0.0312, hi * 0.125)) return c;
  vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
  float reduce = max((nw + ne + sw + se) * 0.03125, 0.0078125);
  dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + reduce), -8.0, 8.0) * texel;
  vec3 a = 0.5 * (col(uv + dir * (1.0 / 3.0 - 0.5)) + col(uv + dir * (2.0 / 3.0 - 0.5)));
  vec3 b = a * 0.5 + 0.25 * (col(uv - dir * 0.5) + col(uv + dir * 0.5));
  float lb = luma(b);
  return (lb < lo || lb > hi) ? a : b;
}

void main() {
  vec2 uv = fragTexCoord;
  vec3 c;
  if (blurSize > 0.0) c = blur(uv, blurSize);
  else if (realP.z > 0.0) c = smoothEdges(uv);
  else c = col(uv);

  if (realP.x > 0.0) {
    float d0 = depth(uv);
    if (d0 < 0.99999) {
      float z = lin(d0);
      float radius = clamp(realP.y * 0.9 / z, 2.0, 50.0);
      float occ = 0.0;
      for (int i = 0; i < 16; i++) {
        float a = float(i) * 0.3927 + (i >= 8 ? 0.196 : 0.0);
        vec2 o = vec2(cos(a), sin(a)) * texel * radius * (i < 8 ? 0.45 : 1.0);
        float z1 = lin(depth(uv + o)), z2 = lin(depth(uv - o));
        float crease = ((1.0 / z1 + 1.0 / z2) * 0.5 - 1.0 / z) * z * z;
        float near = 1.0 - smoothstep(1.0, 2.0, z - min(z1, z2));
        occ += smoothstep(0.01, 0.35, crease) * near;
      }
      c *= 1.0 - occ / 16.0 * 0.6;
    }
    vec3 g = vec3(0.0);
    for (int i = 0; i < 12; i++) {
      float a = float(i) * 0.5236;
      g += max(col(uv + vec2(cos(a), sin(a)) * texel * 9.0) - 0.82, 0.0);
    }
    c += g / 12.0 * 0.9;
    if (realP.z > 0.0) {
      vec3 w = vec3(0.0);
      for (int i = 0; i < 16; i++) {
        float a = float(i) * 0.3927 + 0.2;
        for (int r = 1; r <= 3; r++)
          w += max(col(uv + vec2(cos(a), sin(a)) * texel * 14.0 * float(r)) - 0.75, 0.0) / float(r);
      }
      c += w / 30.0 * 0.8;
    }
    vec2 v = uv - 0.5;
    c *= 1.0 - 0.22 * pow(dot(v, v) * 2.2, 1.4);
  }

  if (dof.x > 0.0 || dof.y > 0.0) {
    float d = lin(depth(uv));
    float far = dof.x, nearI = dof.y, focus = dof.z, radius = dof.w;
    float amount = 0.0;
    if (d > focus + radius) amount = far * clamp((d - focus - radius) / (radius + 20.0), 0.0, 1.0);
    else if (d < focus - radius) amount = nearI * clamp((focus - radius - d) / max(focus - radius, 1.0), 0.0, 1.0);
    if (amount > 0.01) c = mix(c, blur(uv, 10.0), amount);
  }

  if (bloom.x > 0.0) {
    vec3 b = vec3(0.0);
    for (int i = 0; i < 16; i++) {
      float a = float(i) * 0.3927;
      for (int r = 1; r <= 2; r++)
        b += max(col(uv + vec2(cos(a), sin(a)) * texel * bloom.z * float(r) * 0.5) - bloom.y, 0.0);
    }
    c += b / 32.0 * bloom.x * 2.5;
  }

  if (rays.w > 0.0) {
    vec2 stp = (rays.xy - uv) / 28.0;
    vec2 p = uv;
    float decay = 1.0, acc = 0.0;
    for (int i = 0; i < 28; i++) {
      p += stp;
      if (depth(clamp(p, 0.0, 1.0)) > 0.9999) acc += decay;
      decay *= 0.95;
    }
    float fall = 1.0 - clamp(length((uv - rays.xy) * vec2(texel.y / texel.x, 1.0)) / (0.6 * rays.z), 0.0, 1.0);
    c += vec3(1.0, 0.92, 0.75) * acc / 28.0 * rays.w * fall * 1.6;
  }

  c += cc.x;
  c = (c - 0.5) * (1.0 + cc.y) + 0.5;
  float l = luma(c);
  c = mix(vec3(l), c, 1.0 + cc.z);
  c *= tint;
  finalColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

// Read once, when fxw_post_begin loads the shader. A source set after that load has no effect
// until fxw_shutdown clears postTried.
const char *postFs = kPostFs;

// The shader's uniforms, in the order of the location table.
enum { L_TEXEL, L_BLUR, L_BLOOM, L_CC, L_TINT, L_RAYS, L_DOF, L_DEPTH, L_REAL, L_COUNT };
// Has to follow the enum's order: fxw_post_begin fills loc[i] from kUniformNames[i], so two
// swapped entries would send one effect's numbers into another's uniform.
const char *const kUniformNames[L_COUNT] = {"texel", "blurSize", "bloom", "cc", "tint", "rays", "dof", "depthTex", "realP"};

// Id 0 stands both for not loaded yet and for failed; postTried tells the two apart.
Shader post = {0, nullptr};
int postTried = 0;
int loc[L_COUNT];

// GL names of the current target, 0 when there is none. make_target sets them and release_target
// clears them together with the size.
unsigned int fbo = 0, colorTex = 0, depthTex = 0;
int rtW = 0, rtH = 0;
int depthOwned = 0;  // the depth texture is attached: unloading the framebuffer frees it
int drawing = 0;     // between a successful fxw_post_begin and its fxw_post_end

struct Ids {
  int intensity, size, threshold, brightness, contrast, saturation, tint, spread, far, near, focus, radius;
};
Ids id;
bool ids_ready = false;

void intern_ids() {
  if (ids_ready) return;
  // Filled by position, so this order must match the fields of Ids. A mismatch compiles and makes
  // an effect read the wrong property.
  id = {prop_intern("Intensity"),     prop_intern("Size"),         prop_intern("Threshold"),
        prop_intern("Brightness"),    prop_intern("Contrast"),     prop_intern("Saturation"),
        prop_intern("TintColor"),     prop_intern("Spread"),       prop_intern("FarIntensity"),
        prop_intern("NearIntensity"), prop_intern("FocusDistance"), prop_intern("InFocusRadius")};
  ids_ready = true;
}

// A world's number as the shader reads it: def when absent or not finite, else within
// +-ENV_NUM_LIMIT.
float num(const Instance *inst, int pid, double def) {
  const PropSlot *s = prop_get(inst, pid);
  // The finite test has to come before the clamp: std::clamp compares, every comparison with NaN
  // is false, and so NaN would pass through unchanged.
  double v = s && std::isfinite(s->v[0]) ? s->v[0] : def;
  return static_cast<float>(std::clamp(v, -ENV_NUM_LIMIT, ENV_NUM_LIMIT));
}

bool is(const char *cls, const char *name) { return cls && strcmp(cls, name) == 0; }

// A product of several effects' numbers, or the projection scale of a camera without a field of
// view, kept within +-ENV_NUM_LIMIT; 0 when it is not a number at all.
float limit(float v) {
  const float lim = static_cast<float>(ENV_NUM_LIMIT);
  // An overflowed product keeps its sign: +infinity becomes +ENV_NUM_LIMIT and -infinity becomes
  // -ENV_NUM_LIMIT.
  return std::isfinite(v) ? std::clamp(v, -lim, lim) : (std::isnan(v) ? 0.0f : std::copysign(lim, v));
}

// rlUnloadFramebuffer also deletes the depth texture attached to the framebuffer, so the depth
// texture is freed here just when it was not attached yet. The colour texture is not deleted that
// way and needs its own call. With no target this does nothing, so it can be called repeatedly.
void release_target() {
  if (fbo) rlUnloadFramebuffer(fbo);
  if (depthTex && !depthOwned) rlUnloadTexture(depthTex);
  if (colorTex) rlUnloadTexture(colorTex);
  fbo = colorTex = depthTex = 0;
  depthOwned = 0;
  rtW = rtH = 0;
}

// The target at w x h: colour attachment 0 an 8-bit RGBA texture, depth a texture (the shader
// samples it). False, with nothing kept, when it cannot be completed.
bool make_target(int w, int h) {
  // Expects the three names to be 0; fxw_post_begin calls release_target first, as names
  // overwritten here would leak.
  fbo = rlLoadFramebuffer();
  colorTex = rlLoadTexture(nullptr, w, h, RL_PIXELFORMAT_UNCOMPRESSED_R8G8B8A8, 1);
  // false asks for a depth texture instead of a renderbuffer, which a shader could not sample.
  depthTex = rlLoadTextureDepth(w, h, false);
  if (fbo && colorTex && depthTex) {
    rlFramebufferAttach(fbo, colorTex, RL_ATTACHMENT_COLOR_CHANNEL0, RL_ATTACHMENT_TEXTURE2D, 0);
    rlFramebufferAttach(fbo, depthTex, RL_ATTACHMENT_DEPTH, RL_ATTACHMENT_TEXTURE2D, 0);
    // Set as soon as the depth is attached and before the completeness test, so that a failure
    // after this point does not free the depth texture twice in release_target.
    depthOwned = 1;
    if (rlFramebufferComplete(fbo)) {
      rtW = w;
      rtH = h;
      // Blur, bloom and glow sample beyond the border: the edge pixel, not the opposite side.
      SetTextureWrap(Texture2D{colorTex, w, h, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8}, TEXTURE_WRAP_CLAMP);
      return true;
    }
  }
  release_target();
  return false;
}

// Just a view of the target's texture for raylib's calls; release_target remains its owner.
Texture2D color_texture() { return Texture2D{colorTex, rtW, rtH, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8}; }

}  // namespace

PostUniforms fxw_post_uniforms(Camera3D camera, int w, int h) {
  intern_ids();
  // Starting values that change nothing: bloom and rays have strength 0, the tint is 1 and the
  // sums are 0. The bloom threshold of 1 does not matter while its intensity is 0.
  PostUniforms u = {{1.0f / (float)w, 1.0f / (float)h}, 0, {0, 1, 0}, {0, 0, 0, 0}, {1, 1, 1},
                    {0, 0, 1, 0},                         {0, 0, 0, 0}, {0, 0, 0}};
  Vector3 fwd = Vector3Normalize(Vector3Subtract(camera.target, camera.position));
  const float *sun = g_sky.sunDir;
  // List order matters for part of the values: sums, products and maxima combine all effects,
  // while the bloom threshold, the rays and the depth of field are overwritten, so the last such
  // effect wins.
  for (int i = 0; i < g_fx.posts.count; i++) {
    const Instance *e = g_fx.posts.items[i];
    const char *c = e->class_name;
    if (is(c, "BlurEffect")) {
      // The default Size 24 gives 12; the shader's 7 x 7 samples then lie 12 / 3 = 4 pixels apart
      // and reach 12 pixels out. The maximum with the starting 0 turns a negative Size into no
      // blur.
      u.blurSize = std::max(u.blurSize, num(e, id.size, 24) * 0.5f);
    } else if (is(c, "BloomEffect")) {
      u.bloom[0] += num(e, id.intensity, 1);
      // Brings the property's scale to the target's 0 to 1 colours: the default 2 becomes 2 / 2.6
      // = 0.77. The upper limit of 0.98 leaves a little room below full white, so the brightest
      // pixels can still bloom.
      u.bloom[1] = std::clamp(num(e, id.threshold, 2) / 2.6f, 0.3f, 0.98f);
      u.bloom[2] = std::max(u.bloom[2], num(e, id.size, 24));
    } else if (is(c, "ColorCorrectionEffect")) {
      u.cc[0] += num(e, id.brightness, 0);
      u.cc[1] += num(e, id.contrast, 0);
      u.cc[2] += num(e, id.saturation, 0);
      const PropSlot *t = prop_get(e, id.tint);
      for (int k = 0; k < 3; k++) {
        double v = t && std::isfinite(t->v[k]) ? t->v[k] : 1;
        // Limited after each factor, so a long list of large tints cannot grow to infinity on the
        // way.
        u.tint[k] = limit(u.tint[k] * static_cast<float>(std::clamp(v, -ENV_NUM_LIMIT, ENV_NUM_LIMIT)));
      }
    } else if (is(c, "SunRaysEffect")) {
      // Only a sun in front of the camera and not below the horizon casts rays on the screen.
      float facing = fwd.x * sun[0] + fwd.y * sun[1] + fwd.z * sun[2];
      // A point behind the camera would still project to a screen position, mirrored to the wrong
      // side, hence the test on the view direction.
      if (facing > 0.05f && sun[1] > -0.05f) {
        // The sun is a direction, so a point along it from the camera is projected instead. In a
        // perspective view the distance of 400 does not change where it lands.
        Vector3 far = Vector3Add(camera.position, Vector3Scale(Vector3{sun[0], sun[1], sun[2]}, 400));
        Vector2 at = GetWorldToScreenEx(far, camera, w, h);
        u.rays[0] = at.x / (float)w;
        // Screen y runs down and texture v runs up: y = 180 of 720 pixels becomes 1 - 0.25 = 0.75.
        u.rays[1] = 1 - at.y / (float)h;
        // The shader divides by 0.6 times the spread, so zero and negative values must not reach
        // it.
        u.rays[2] = std::max(num(e, id.spread, 1), 0.1f);
        u.rays[3] = num(e, id.intensity, 0.25) * g_sky.day;
      }
    } else if (is(c, "DepthOfFieldEffect")) {
      u.dof[0] = std::clamp(num(e, id.far, 0.75), 0.0f, 1.0f);
      u.dof[1] = std::clamp(num(e, id.near, 0.75), 0.0f, 1.0f);
      u.dof[2] = num(e, id.focus, 0.05);
      u.dof[3] = num(e, id.radius, 30);
    }
  }
  u.realP[0] = g_wl.realistic ? 1.0f : 0.0f;
  // Pixels covered by one stud at a distance of one stud: 720 rows and a 90 degree field of view
  // give 720 / (2 * 1) = 360. The shader divides this by the pixel's distance to size its
  // occlusion radius. A field of view of 0 divides by zero, which limit turns into a finite
  // number.
  u.realP[1] = limit((float)h / (2 * std::tan(camera.fovy * DEG2RAD / 2)));
  u.realP[2] = g_wl.ultra ? 1.0f : 0.0f;
  return u;
}

int fxw_post_begin() {
  drawing = 0;
  if (g_fx.posts.count == 0 && !g_wl.realistic) return 0;
  if (!postTried) {
    // Marked before the load, so a source that fails to compile is not compiled again every frame.
    postTried = 1;
    post = LoadShaderFromMemory(nullptr, postFs);
    if (post.id == 0 || post.id == rlGetShaderIdDefault()) {
      post = Shader{0, nullptr};  // raylib's fallback: its location table is not ours to change
    } else {
      // A uniform the driver has dropped gets location -1, which raylib's setters skip.
      for (int i = 0; i < L_COUNT; i++) loc[i] = GetShaderLocation(post, kUniformNames[i]);
    }
  }
  if (!post.id) return 0;

  int w = GetScreenWidth(), h = GetScreenHeight();
  // Also true after a failed attempt, since release_target leaves fbo at 0; that is how the next
  // frame tries again.
  if (!fbo || w != rtW || h != rtH) {
    release_target();
    if (w <= 0 || h <= 0 || !make_target(w, h)) return 0;
  }
  BeginTextureMode(RenderTexture2D{fbo, color_texture(), Texture2D{depthTex, rtW, rtH, 1, 0}});
  drawing = 1;
  return 1;
}

void fxw_post_end(Camera3D camera) {
  if (!drawing) return;
  drawing = 0;
  // Must come before the texture is sampled: it flushes the scene's queued vertices into the
  // target and makes the screen the drawing destination again.
  EndTextureMode();
  PostUniforms u = fxw_post_uniforms(camera, rtW, rtH);
  BeginShaderMode(post);
  SetShaderValue(post, loc[L_TEXEL], u.texel, SHADER_UNIFORM_VEC2);
  SetShaderValue(post, loc[L_BLUR], &u.blurSize, SHADER_UNIFORM_FLOAT);
  SetShaderValue(post, loc[L_BLOOM], u.bloom, SHADER_UNIFORM_VEC3);
  SetShaderValue(post, loc[L_CC], u.cc, SHADER_UNIFORM_VEC4);
  SetShaderValue(post, loc[L_TINT], u.tint, SHADER_UNIFORM_VEC3);
  SetShaderValue(post, loc[L_RAYS], u.rays, SHADER_UNIFORM_VEC4);
  SetShaderValue(post, loc[L_DOF], u.dof, SHADER_UNIFORM_VEC4);
  SetShaderValue(post, loc[L_REAL], u.realP, SHADER_UNIFORM_VEC3);
  // Has to follow BeginShaderMode and precede the quad: rlgl keeps extra textures for the current
  // batch and forgets them when the batch is flushed.
  SetShaderValueTexture(post, loc[L_DEPTH], Texture2D{depthTex, rtW, rtH, 1, 0});
  // The target's rows run bottom to top: a negative source height turns it upright.
  DrawTextureRec(color_texture(), Rectangle{0, 0, (float)rtW, -(float)rtH}, Vector2{0, 0}, WHITE);
  // Flushes the quad while the post shader and its uniforms are still in place.
  EndShaderMode();
}

// Needs a live GL context, so it has to run before the window closes. Clearing postTried allows
// another load even after a failed one.
void fxw_shutdown() {
  release_target();
  if (post.id) UnloadShader(post);
  post = Shader{0, nullptr};
  postTried = 0;
  drawing = 0;
  fxw_sky_release(); // the cloud texture; the next sky remakes it
  fx_soft_release();
}

// ---- Test seams ----

Shader fxw_post_shader() { return post; }

PostTarget fxw_post_target() { return PostTarget{fbo, colorTex, depthTex, rtW, rtH}; }

void fxw_post_set_source(const char *fs) { postFs = fs ? fs : kPostFs; }
