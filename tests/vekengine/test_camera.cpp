// test_camera.cpp - The engine program's play camera: the Custom camera's subject, orbit and zoom
// within the Player's distances, the character fading close up, Scriptable keeping the script's
// CFrame, the 2D side view, and Camera.CFrame, ViewportSize and the view size written so that
// scripts' projections land where the picture shows.
#include "input_host.h"

#include "api_camera.h"
#include "avatars.h"

#include <cmath>

namespace {

class AppCameraTest : public ::testing::Test {
protected:
  static InputHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_app_camera_test_"), 1); }
  static void TearDownTestSuite() { host.stop(); }
  void SetUp() override {
    Instance *setup = g_engine.svc.starterplayer;
    for (int i = 0; i < setup->prop_list->count; i++) prop_set_default(setup, i);
    for (const char *p : {"CameraType", "FieldOfView"})
      prop_set_default(g_engine.camera, prop_slot(g_engine.camera, prop_intern(p)));
    for (const char *p : {"CameraMinZoomDistance", "CameraMaxZoomDistance"})
      prop_set_default(g_engine.player, prop_slot(g_engine.player, prop_intern(p)));
    host.view = Rectangle{0, 0, 640, 360};
    g_app.camera.yaw = 0, g_app.camera.pitch = 0.35f, g_app.camera.zoom = 10;
    g_mouse_lock = 0;
    host.frame();
  }
  void TearDown() override {
    app_input_reset();
    InputHost::set(g_engine.workspace, "Mode2D", 0);
    host.frame();
  }
  static Vector3 eye() {
    Vector3 p = InputHost::char_pos();
    return Vector3{p.x, p.y + 1.5f, p.z};
  }
  // The point got is within a thousandth of a stud of want on each axis.
  static void expect_at(Vector3 got, Vector3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-3);
    EXPECT_NEAR(got.y, want.y, 1e-3);
    EXPECT_NEAR(got.z, want.z, 1e-3);
  }
  static const float *cframe() {
    PropSlot *s = present_slot(g_engine.camera, "CFrame");
    return s && s->array && s->count == 12 ? s->array : nullptr;
  }
};
InputHost AppCameraTest::host;

// The wheel and the zoom keys zoom by 12 % a step (0.88 in, 1 / 0.88 out), always within the
// Player's CameraMinZoomDistance..CameraMaxZoomDistance; distances that make no sense (the
// largest below the smallest, not a number) are read sanely.
TEST_F(AppCameraTest, ZoomStaysWithinThePlayersDistances) {
  struct Case {
    const char *name;
    double lo, hi;
    float wheel;     // wheel steps in one frame (positive: in)
    int key, frames; // or a zoom key held for frames
    float zoom;      // from 10
  } cases[] = {
      {"one step in", 0.5, 400, 1, 0, 0, 8.8f},
      {"one step out", 0.5, 400, -1, 0, 0, 10 / 0.88f},
      {"far out stops at the largest", 0.5, 400, -200, 0, 0, 400},
      {"a game's nearer largest", 0.5, 20, -200, 0, 0, 20},
      {"far in stops at the smallest", 5, 400, 200, 0, 0, 5},
      {"largest below smallest: the smallest holds", 30, 10, 1, 0, 0, 30},
      {"not a number: the default largest", 0.5, NAN, -200, 0, 0, 400},
      // The zoom keys: 8 steps a second, so 30 frames (0.5 s) are 4 steps: 10 x 0.88^4.
      {"ZoomInKey (I) half a second", 0.5, 400, 0, KEY_I, 30, 10 * 0.59969536f},
      {"ZoomOutKey (O) half a second", 0.5, 400, 0, KEY_O, 30, 10 / 0.59969536f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    InputHost::set(g_engine.player, "CameraMinZoomDistance", c.lo);
    InputHost::set(g_engine.player, "CameraMaxZoomDistance", c.hi);
    g_app.camera.zoom = 10;
    if (c.key) {
      gfx_input_key(c.key, true);
      host.frames(c.frames);
      gfx_input_key(c.key, false);
      host.frame();
    } else {
      gfx_input_wheel(0, c.wheel);
      host.frame();
    }
    EXPECT_NEAR(g_app.camera.zoom, c.zoom, c.zoom * 1e-3);
  }
}

// The local character fades close up: opaque from 4 studs, gone at 1 stud and nearer (first
// person), in between by distance: (d - 1) / 3.
TEST_F(AppCameraTest, CharacterFadesCloseUp) {
  InputHost::set(g_engine.player, "CameraMinZoomDistance", 0.5);
  struct Case {
    float zoom, alpha;
  } cases[] = {{10, 1}, {4, 1}, {2.5f, 0.5f}, {1.6f, 0.2f}, {1, 0}, {0.5f, 0}};
  for (const Case &c : cases) {
    g_app.camera.zoom = c.zoom;
    host.frame();
    EXPECT_NEAR(g_char_alpha, c.alpha, 1e-3) << "zoom " << c.zoom;
  }
  g_app.camera.zoom = 10;
  host.frame();
}

// First person with a smallest zoom of 0: the camera comes to the eyes themselves and still
// looks ahead the way the orbit faces, never at its own position (which would leave no look).
TEST_F(AppCameraTest, FirstPersonAtTheEyesStillLooksAhead) {
  InputHost::set(g_engine.player, "CameraMinZoomDistance", 0);
  g_app.camera.pitch = 0;
  gfx_input_wheel(0, 400);
  host.frame();
  const Camera3D &cam = g_app.camera.cam;
  Vector3 e = eye();
  expect_at(cam.position, e);
  EXPECT_NEAR(cam.target.z - cam.position.z, -1, 1e-3); // yaw 0, level: along -Z
  const float *m = cframe();
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(m[11], 1, 1e-4); // the back axis's z: the look is -Z
  EXPECT_FLOAT_EQ(g_char_alpha, 0);
  g_app.camera.zoom = 10, g_app.camera.pitch = 0.35f;
}

// Zoomed into first person (1 stud or nearer) the cursor is held and the bare mouse turns the
// view, as under LockCenter; zoomed out again the cursor is let go.
TEST_F(AppCameraTest, FirstPersonHoldsTheCursorAndTurnsWithTheMouse) {
  struct Case {
    float zoom;
    bool locked;
    float yaw; // after a move of 100 pixels right
  } cases[] = {{0.8f, true, -0.8f}, {1, true, -0.8f}, {1.5f, false, 0}, {10, false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
    g_app.camera.zoom = c.zoom, g_app.camera.yaw = 0;
    host.frames(2);
    EXPECT_EQ(gfx_cursor_locked(), c.locked);
    Vector2 at = GetMousePosition();
    gfx_input_mouse_move(at.x + 100, at.y);
    host.frame();
    EXPECT_NEAR(g_app.camera.yaw, c.yaw, 1e-3);
  }
  g_app.camera.zoom = 10, g_app.camera.yaw = 0;
  host.frame();
  EXPECT_FALSE(gfx_cursor_locked());
}

// The right button dragged, the camera keys and (under LockCenter) the bare mouse turn the
// orbit: 0.008 radians a pixel and 2.2 radians a second at sensitivity 1, scaled by
// CameraSensitivity. Dragging right swings the camera the other way round, so the view turns
// right; dragging down raises the camera. A drag without the button turns nothing.
TEST_F(AppCameraTest, OrbitByDragKeysAndLockedMouse) {
  struct Case {
    const char *name;
    int button;     // the right button held during the move
    int lock;       // g_mouse_lock
    double sens;
    float dx, dy;   // the mouse move
    int key;        // or a camera key held 30 frames
    float yaw, pitch; // the change expected
  } cases[] = {
      {"right drag right", 1, 0, 1, 100, 0, 0, -0.8f, 0},
      {"right drag down", 1, 0, 1, 0, 50, 0, 0, 0.4f},
      {"sensitivity 2", 1, 0, 2, 50, 0, 0, -0.8f, 0},
      {"no button", 0, 0, 1, 100, 50, 0, 0, 0},
      {"LockCenter turns with the bare mouse", 0, 1, 1, 100, 0, 0, -0.8f, 0},
      {"CameraLeftKey half a second", 0, 0, 1, 0, 0, KEY_LEFT, 1.1f, 0},
      {"CameraRightKey half a second", 0, 0, 1, 0, 0, KEY_RIGHT, -1.1f, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    InputHost::set(g_engine.svc.starterplayer, "CameraSensitivity", c.sens);
    g_mouse_lock = c.lock;
    gfx_input_mouse_move(200, 100);
    host.frame();
    if (c.button) gfx_input_mouse_button(MOUSE_BUTTON_RIGHT, true);
    host.frame();
    float yaw = g_app.camera.yaw, pitch = g_app.camera.pitch;
    Vector2 at = GetMousePosition();
    if (c.key) {
      gfx_input_key(c.key, true);
      host.frames(30);
      gfx_input_key(c.key, false);
    } else {
      gfx_input_mouse_move(at.x + c.dx, at.y + c.dy);
    }
    host.frame();
    EXPECT_NEAR(g_app.camera.yaw - yaw, c.yaw, 1e-3);
    EXPECT_NEAR(g_app.camera.pitch - pitch, c.pitch, 1e-3);
    if (c.button) gfx_input_mouse_button(MOUSE_BUTTON_RIGHT, false);
    g_mouse_lock = 0;
    host.frame();
    g_app.camera.yaw = 0, g_app.camera.pitch = 0.35f;
  }
}

// The Custom camera looks at its subject's eyes from zoom studs away, and what it writes back
// agrees with the picture: Camera.CFrame holds its position, a script's projection of the
// subject lands on the view's centre, and the view's size reaches g_viewW/g_viewH and
// ViewportSize; the ray through the view's centre pixel (in window pixels, below a top bar)
// runs along the look.
TEST_F(AppCameraTest, CustomFollowsAndWritesTheCameraBack) {
  struct Case {
    Rectangle view;
  } cases[] = {{{0, 0, 640, 360}}, {{0, 40, 640, 320}}, {{0, 32, 300, 200}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.view.width << " x " << c.view.height << " at " << c.view.y);
    host.view = c.view;
    host.frame();
    const Camera3D &cam = g_app.camera.cam;
    Vector3 e = eye();
    expect_at(cam.target, e);
    float dx = cam.position.x - e.x, dy = cam.position.y - e.y, dz = cam.position.z - e.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 10, 1e-3);
    EXPECT_EQ(g_viewW, (int)c.view.width);
    EXPECT_EQ(g_viewH, (int)c.view.height);
    PropSlot *size = present_slot(g_engine.camera, "ViewportSize");
    EXPECT_EQ(size->v[0], c.view.width);
    EXPECT_EQ(size->v[1], c.view.height);
    const float *m = cframe();
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m[0], cam.position.x, 1e-4);
    EXPECT_NEAR(m[1], cam.position.y, 1e-4);
    EXPECT_NEAR(m[2], cam.position.z, 1e-4);
    float point[3] = {e.x, e.y, e.z}, x, y, depth;
    EXPECT_EQ(engine_world_to_screen(nullptr, point, &x, &y, &depth), 1);
    EXPECT_NEAR(x, c.view.width / 2, 0.01);
    EXPECT_NEAR(y, c.view.height / 2, 0.01);
    EXPECT_NEAR(depth, 10, 1e-3);
    Ray ray = app_camera_ray(Vector2{c.view.x + c.view.width / 2, c.view.y + c.view.height / 2});
    EXPECT_NEAR(ray.direction.x, -dx / 10, 1e-3);
    EXPECT_NEAR(ray.direction.y, -dy / 10, 1e-3);
    EXPECT_NEAR(ray.direction.z, -dz / 10, 1e-3);
  }
}

// CameraSubject names what the Custom camera follows: a part's position (plus the eye height);
// without one, the local character.
TEST_F(AppCameraTest, SubjectIsFollowed) {
  Instance *post = present_make("Part", "Post");
  post->anchored = 1;
  post->position[0] = 50, post->position[1] = 3, post->position[2] = -20;
  present_slot(g_engine.camera, "CameraSubject")->ref = post;
  host.frame();
  expect_at(g_app.camera.cam.target, Vector3{50, 4.5f, -20});
  present_slot(g_engine.camera, "CameraSubject")->ref = nullptr;
  host.frame();
  EXPECT_NEAR(g_app.camera.cam.target.x, eye().x, 1e-3);
}

// A solid wall between the subject and where the camera would stand brings the camera in to
// 0.3 studs before the wall; a wall that lets the character through or is nearly see-through
// does not, and neither does one beyond the camera. Looking level along -Z from 10 studs out,
// a wall whose near face is 5.5 studs behind the eyes leaves the camera 5.2 studs from them.
TEST_F(AppCameraTest, WallsBringTheCameraIn) {
  struct Case {
    const char *name;
    float face;   // the wall's near face, studs behind the eyes
    int collide;
    float transparency;
    float side;   // the wall's centre this far to the side (it is 20 studs wide)
    float away;   // the camera's distance from the eyes
  } cases[] = {
      {"a solid wall", 5.5f, 1, 0, 0, 5.2f},
      {"CanCollide off", 5.5f, 0, 0, 0, 10},
      {"see-through", 5.5f, 1, 0.96f, 0, 10},
      {"half see-through still blocks", 5.5f, 1, 0.5f, 0, 5.2f},
      {"beyond the camera", 12, 1, 0, 0, 10},
      {"its centre well to the side, its end across the line", 5.5f, 1, 0, 9, 5.2f},
      {"wholly to the side", 5.5f, 1, 0, 11, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_app.camera.yaw = 0, g_app.camera.pitch = 0;
    Vector3 e = eye();
    Instance *wall = present_make("Part", "Wall");
    wall->anchored = 1;
    wall->can_collide = c.collide;
    wall->transparency = c.transparency;
    wall->size[0] = wall->size[1] = 20, wall->size[2] = 1;
    wall->position[0] = e.x + c.side, wall->position[1] = e.y, wall->position[2] = e.z + c.face + 0.5f;
    host.frame();
    const Camera3D &cam = g_app.camera.cam;
    EXPECT_NEAR(cam.position.z - cam.target.z, c.away, 1e-3);
    EXPECT_NEAR(g_app.camera.zoom, 10, 1e-3); // the zoom the player chose is kept
    ASSERT_EQ(present_run("world.Wall:Destroy()"), "");
  }
  g_app.camera.pitch = 0.35f;
}

// A Scriptable camera draws from the CFrame a script set and leaves it as it was; its
// FieldOfView is the picture's; W walks where it looks. Here the CFrame stands at (5, 6, 7)
// turned a quarter about +Y (rows (0, 0, 1), (0, 1, 0), (-1, 0, 0)): its back axis, the third
// column, is +X, so it looks along -X.
TEST_F(AppCameraTest, ScriptableKeepsTheScriptsCFrame) {
  const float set[12] = {5, 6, 7, 0, 0, 1, 0, 1, 0, -1, 0, 0};
  InputHost::set(g_engine.camera, "CameraType", 6);
  InputHost::set(g_engine.camera, "FieldOfView", 50);
  prop_set_floats(g_engine.camera, prop_slot(g_engine.camera, prop_intern("CFrame")), set, 12);
  Vector3 from = InputHost::char_pos();
  gfx_input_key(KEY_W, true);
  host.frames(30);
  gfx_input_key(KEY_W, false);
  host.frames(2);
  const Camera3D &cam = g_app.camera.cam;
  EXPECT_FLOAT_EQ(cam.position.x, 5);
  EXPECT_FLOAT_EQ(cam.position.y, 6);
  EXPECT_FLOAT_EQ(cam.position.z, 7);
  EXPECT_NEAR(cam.target.x, 4, 1e-5);
  EXPECT_NEAR(cam.target.z, 7, 1e-5);
  EXPECT_FLOAT_EQ(cam.fovy, 50);
  const float *m = cframe();
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(m[i], set[i]) << i;
  // 30 steps of 1/60 s at 16 studs a second: 8 studs along -X.
  Vector3 to = InputHost::char_pos();
  EXPECT_NEAR(to.x - from.x, -8, 0.3);
  EXPECT_NEAR(to.z - from.z, 0, 0.3);
}

// A 2D world is seen from the side: an orthographic view Camera2DZoom studs tall from 400 studs
// along +Z, centred on the character; the character never fades; D walks +X and W walks nowhere.
TEST_F(AppCameraTest, Mode2DLooksFromTheSide) {
  InputHost::set(g_engine.workspace, "Mode2D", 1);
  InputHost::set(g_engine.workspace, "Camera2DZoom", 30);
  g_app.camera.zoom = 0.5f;
  host.frames(5);
  Vector3 from = InputHost::char_pos();
  const Camera3D &cam = g_app.camera.cam;
  EXPECT_EQ(cam.projection, CAMERA_ORTHOGRAPHIC);
  EXPECT_FLOAT_EQ(cam.fovy, 30);
  expect_at(cam.target, from);
  EXPECT_NEAR(cam.position.z - cam.target.z, 400, 1e-3);
  EXPECT_NEAR(cam.position.x, cam.target.x, 1e-3);
  EXPECT_FLOAT_EQ(g_char_alpha, 1);
  struct Case {
    int key;
    float dx;
  } cases[] = {{KEY_D, 8}, {KEY_A, -8}, {KEY_W, 0}};
  for (const Case &c : cases) {
    Vector3 a = InputHost::char_pos();
    gfx_input_key(c.key, true);
    host.frames(30);
    gfx_input_key(c.key, false);
    host.frames(2);
    Vector3 b = InputHost::char_pos();
    EXPECT_NEAR(b.x - a.x, c.dx, 0.3) << c.key;
    EXPECT_NEAR(b.z - a.z, 0, 1e-3) << c.key;
  }
}

} // namespace

// The airborne look: off the ground it rises towards 1, standing, sitting or climbing it settles
// back to 0; a dead character has none.
TEST_F(AppCameraTest, AirborneLookFollowsTheGround) {
  CharacterState &c = g_engine.character;
  CharacterState saved = c;
  ASSERT_NE(c.model, nullptr);
  g_air = 0;
  c.grounded = 0, c.seat = nullptr, c.climbing = 0, c.alive = 1;
  for (int i = 0; i < 60; i++) app_air_update(1.0f / 60);
  EXPECT_GT(g_air, 0.99f);
  struct Case {
    const char *name;
    int grounded, climbing;
    bool seated;
  } cases[] = {{"standing", 1, 0, false}, {"climbing", 0, 1, false}, {"sitting", 0, 0, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    g_air = 1;
    c.grounded = k.grounded, c.climbing = k.climbing, c.seat = k.seated ? c.root : nullptr;
    app_air_update(1.0f / 60);
    EXPECT_LT(g_air, 1.0f);
    for (int i = 0; i < 60; i++) app_air_update(1.0f / 60);
    EXPECT_LT(g_air, 0.01f);
  }
  // A frame time that is not a number leaves the look as it is.
  g_air = 0.5f;
  c.grounded = 0, c.climbing = 0, c.seat = nullptr;
  app_air_update(NAN);
  EXPECT_EQ(g_air, 0.5f);
  c.alive = 0;
  app_air_update(1.0f / 60);
  EXPECT_EQ(g_air, 0.0f);
  c = saved;
  g_air = 0;
}
