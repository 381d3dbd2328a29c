// camera.cpp - The play camera: Custom, Scriptable and 2D; the view size.
#include "program.h"

#include "console.h"

Camera3D app_camera_update(float, Rectangle view, int, int) {
  static int said;
  if (!said++) con_add(1, "vekengine: the play camera is not built yet");
  g_app.camera.view = view;
  g_app.camera.cam = Camera3D{{0, 20, 30}, {0, 0, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  return g_app.camera.cam;
}

Ray app_camera_ray(Vector2 pixel) { return GetScreenToWorldRay(pixel, g_app.camera.cam); }
