// post.h - Post-processing: the frame's 3D scene drawn into an off-screen colour and depth target,
// then onto the screen through one full-screen shader that applies the game's post effects
// (BlurEffect, BloomEffect, ColorCorrectionEffect, SunRaysEffect, DepthOfFieldEffect) and the
// realistic look (ambient occlusion, glow, vignetting and, with ultra, edge smoothing).
//
// Contents: the frame's pair fxw_post_begin / fxw_post_end (the front end calls them outside the
// studio); the shutdown of the environment's GPU objects (fxw_shutdown); the uniforms a frame
// fills (PostUniforms, fxw_post_uniforms); test seams. Main thread only.
#pragma once

#include "raylib.h"

// The post shader's values for one frame, in the order the shader declares them.
struct PostUniforms {
  float texel[2];   // one pixel of the target in texture units: (1 / rtW, 1 / rtH)
  float blurSize;   // BlurEffect: the largest Size / 2; 0 = no blur
  float bloom[3];   // intensity (summed), threshold (0.3 to 0.98), size in texels (largest)
  float cc[4];      // brightness, contrast, saturation (each summed), 0
  float tint[3];    // product of the TintColors
  float rays[4];    // sun's screen position (uv), spread, strength; strength 0 = no rays
  float dof[4];     // far and near intensity (0 to 1), focus distance, in-focus radius
  float realP[3];   // realistic (1/0), projection scale in pixels, ultra (1/0)
};

// Opens the post target for this frame's scene: 1 when drawing now goes into it (the caller must
// then call fxw_post_end), 0 when the scene goes straight to the screen: no post effect and no
// realistic look, the post shader failed (it is not tried again before fxw_shutdown), or the
// target could not be completed (tried again next frame). The target follows the screen size.
int fxw_post_begin();

// Closes the target opened by fxw_post_begin and draws it onto the whole screen through the post
// shader, with this frame's effects and camera (the sun's screen position, the field of view).
// Does nothing when no target is open.
void fxw_post_end(Camera3D camera);

// Releases the post target and shader, the soft sprite and the sky's cloud texture. The next
// fxw_post_begin loads the shader again. Can't fail.
void fxw_shutdown();

// The uniform values of a frame: the effects of g_fx.posts in list order on the starting values,
// the realistic switches and sun of this frame's lighting, for a target of w x h pixels seen by
// camera. A number that is absent takes its default; one that is not finite reads as its
// default and any other is limited to +-ENV_NUM_LIMIT, so every value is finite.
PostUniforms fxw_post_uniforms(Camera3D camera, int w, int h);

// ---- Test seams ----

// The post shader (id 0 until loaded, and when it failed).
Shader fxw_post_shader();
// The target's framebuffer, colour and depth textures and size; zeros when none.
struct PostTarget {
  unsigned int fbo, colorTex, depthTex;
  int w, h;
};
PostTarget fxw_post_target();
// Replaces the post shader's fragment source for the next load (null: the built-in one).
void fxw_post_set_source(const char *fs);
