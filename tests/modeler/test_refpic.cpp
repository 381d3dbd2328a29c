// test_refpic.cpp - The modeler's reference picture on the capture output: the board's size and
// plane from the picture and the camera, unreadable files and replaced pictures, files dropped on
// the window, the board's draw (first, see-through, not writing depth), the View controls with a
// stand-in number field, and Close and Done unloading the picture.
#include "frame_host.h"

#include "rlgl.h"

#include <cstring>
#include <string>

namespace {

struct RefPicTest : FrameTest {
  // Small pictures in the scratch folder: wide.png 8 x 4 (twice as wide as high), tall.png 2 x 6.
  std::string wide, tall;
  void SetUp() override {
    FrameTest::SetUp();
    wide = write_picture("wide.png", 8, 4, RED);
    tall = write_picture("tall.png", 2, 6, BLUE);
    g_ref.refSize = 8, g_ref.refAlpha = 0.5f, g_ref.refY = 0, g_ref.refPlane = REF_FRONT;
    g_model.camYaw = 0, g_model.camPitch = 0;
  }
  void TearDown() override {
    ref_unload();
    FrameTest::TearDown();
  }
  std::string write_picture(const char *name, int w, int h, Color c) {
    const std::string path = host.dir + "/" + name;
    Image img = GenImageColor(w, h, c);
    EXPECT_TRUE(ExportImage(img, path.c_str()));
    UnloadImage(img);
    return path;
  }
  static std::string msg() { return g_model.msg; }
};

constexpr const char *kUnreadable = "Couldn't open that picture (use a .png or .jpg).";
constexpr const char *kAdded = "Reference picture added (behind the model). Its size and see-through are under View.";
constexpr const char *kNotAPicture =
    "Drop a picture (.png or .jpg) here to use it as a reference. Models go in from Studio's Import.";
constexpr const char *kDropHint = "Drop a picture (.png or .jpg) on the 3D Model view to use it as a reference.";

// The plane follows the camera at loading; the board is refSize wide and keeps the picture's
// proportions: half-width w = refSize / 2, half-height h = w x height / width. For the 8 x 4
// picture at size 8: w 4, h 2 (a board 8 x 4); for the 2 x 6 one at size 2: w 1, h 3.
TEST_F(RefPicTest, BoardSizeAndPlaneFromThePictureAndTheCamera) {
  const struct {
    const char *what;
    bool isWide;
    float size, y, yaw, pitch;
    int32_t plane;
    Vector3 corners[4];
  } rows[] = {
      {"front, wide", true, 8, 0, 0, 0, REF_FRONT, {{-4, -2, 0}, {4, -2, 0}, {4, 2, 0}, {-4, 2, 0}}},
      // sin(pi/2) = 1 > 0.7: the side plane x = 0, its width along z.
      {"side at yaw pi/2", true, 8, 0, 1.5707964f, 0, REF_SIDE, {{0, -2, 4}, {0, -2, -4}, {0, 2, -4}, {0, 2, 4}}},
      // sin(-2.5) = -0.598: |sin| under 0.7 stays in front; the height 1 moves the centre up.
      {"front at yaw -2.5, up 1", true, 8, 1, -2.5f, 0, REF_FRONT, {{-4, -1, 0}, {4, -1, 0}, {4, 3, 0}, {-4, 3, 0}}},
      // pitch 1.5 > 1: lying flat at y = refY, its height along z.
      {"top at pitch 1.5", true, 8, 0.5f, 0, 1.5f, REF_TOP, {{-4, 0.5f, -2}, {-4, 0.5f, 2}, {4, 0.5f, 2}, {4, 0.5f, -2}}},
      // pitch exactly 1 is not above 1.
      {"pitch 1 is not top", true, 8, 0, 0, 1, REF_FRONT, {{-4, -2, 0}, {4, -2, 0}, {4, 2, 0}, {-4, 2, 0}}},
      {"tall in front", false, 2, 0, 0, 0, REF_FRONT, {{-1, -3, 0}, {1, -3, 0}, {1, 3, 0}, {-1, 3, 0}}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    g_ref.refSize = row.size, g_ref.refY = row.y;
    g_model.camYaw = row.yaw, g_model.camPitch = row.pitch;
    ref_load((row.isWide ? wide : tall).c_str());
    EXPECT_EQ(g_ref.refOn, 1);
    EXPECT_EQ(msg(), kAdded);
    EXPECT_EQ(g_ref.refPlane, row.plane);
    Vector3 pos[4];
    Vector2 uv[4];
    ASSERT_EQ(ref_corners(pos, uv), 1);
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(pos[i].x, row.corners[i].x, 1e-5f) << i;
      EXPECT_NEAR(pos[i].y, row.corners[i].y, 1e-5f) << i;
      EXPECT_NEAR(pos[i].z, row.corners[i].z, 1e-5f) << i;
    }
  }
  // The picture's top edge (v = 0) is the board's upper edge in the standing planes.
  Vector3 pos[4];
  Vector2 uv[4];
  ref_corners(pos, uv);
  EXPECT_EQ(uv[0].y, 1);
  EXPECT_EQ(uv[2].y, 0);
  // A texture without width (never a loaded picture, but the division must not happen): a square.
  const Texture2D keep = g_ref.refTex;
  g_ref.refTex.width = 0;
  ref_corners(pos, uv);
  EXPECT_NEAR(pos[2].y - pos[1].y, 2, 1e-6f) << "2 x refSize / 2 at size 2";
  g_ref.refTex = keep;
}

// An unreadable or missing file keeps the picture already loaded; another picture replaces it and
// its texture is unloaded; the settings stay through all of it.
TEST_F(RefPicTest, AFailedLoadKeepsThePictureAReplacedOneIsUnloaded) {
  const std::string junk = host.dir + "/junk.png";
  char text[] = "not a picture";
  ASSERT_TRUE(SaveFileText(junk.c_str(), text));
  ref_load(junk.c_str());
  EXPECT_EQ(g_ref.refOn, 0);
  EXPECT_EQ(msg(), kUnreadable);

  ref_load(wide.c_str());
  ASSERT_EQ(g_ref.refOn, 1);
  const unsigned int first = g_ref.refTex.id;
  EXPECT_EQ(g_ref.refTex.width, 8);
  g_ref.refPlane = REF_TOP, g_ref.refAlpha = 0.3f;
  for (const std::string &bad : {junk, host.dir + "/missing.png"}) {
    SCOPED_TRACE(bad);
    ref_load(bad.c_str());
    EXPECT_EQ(msg(), kUnreadable);
    EXPECT_EQ(g_ref.refOn, 1);
    EXPECT_EQ(g_ref.refTex.id, first);
    EXPECT_EQ(g_ref.refPlane, REF_TOP) << "a failed load leaves the plane";
    EXPECT_TRUE(gfx_capture_texture_alive(first));
  }
  ref_load(tall.c_str());
  EXPECT_NE(g_ref.refTex.id, first);
  EXPECT_EQ(g_ref.refTex.height, 6);
  EXPECT_FALSE(gfx_capture_texture_alive(first)) << "the replaced picture's texture is unloaded";
  EXPECT_EQ(g_ref.refAlpha, 0.3f);
}

// Files dropped anywhere on the window: only the first path counts, and its extension must be
// one of the picture extensions exactly. Each row drops onto a modeler without a picture.
TEST_F(RefPicTest, DroppedFiles) {
  // Copies of wide.png under other names (the loader goes by the bytes, so each would load).
  auto copy = [&](const char *name) {
    const std::string to = host.dir + "/" + name;
    std::filesystem::copy_file(wide, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  };
  const std::string oddCase = copy("a.Png"), noExt = copy("picture"), upper = copy("B.JPEG");
  const std::string model = host.dir + "/model.glb";
  const struct {
    const char *what;
    std::vector<std::string> paths;
    int loaded;
    int height; // of the loaded picture
    const char *message;
  } rows[] = {
      {"a picture", {wide}, 1, 4, kAdded},
      {"three files: the first counts", {tall, wide, model}, 1, 6, kAdded},
      {"a model first, a picture after", {model, wide}, 0, 0, kNotAPicture},
      {"\".Png\" is not an exact match", {oddCase}, 0, 0, kNotAPicture},
      {"upper-case .JPEG", {upper}, 1, 4, kAdded},
      {"\"picture\" without extension", {noExt}, 0, 0, kNotAPicture},
      {"a picture name that doesn't open", {host.dir + "/gone.jpg"}, 0, 0, kUnreadable},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    ref_unload();
    g_model.msg[0] = 0;
    std::vector<const char *> paths;
    for (const std::string &p : row.paths) paths.push_back(p.c_str());
    gfx_input_drop_files(paths);
    host.frame();
    EXPECT_EQ(g_ref.refOn, row.loaded);
    if (row.loaded) {
      EXPECT_EQ(g_ref.refTex.height, row.height);
    }
    EXPECT_EQ(msg(), row.message);
    EXPECT_FALSE(IsFileDropped()) << "the dropped list is released";
  }
}

// The board is the first draw of the camera pass, textured with the picture, culling off and depth
// writing off; what follows (the grid) draws with both on again. Its alpha is the see-through
// clamped to 0.05..1 times 255, cut: 0 -> 12 (12.75), 0.5 -> 127 (127.5), 2 -> 255.
TEST_F(RefPicTest, TheBoardDrawsFirstSeeThroughWithoutDepth) {
  ref_load(wide.c_str());
  const struct {
    float alpha;
    unsigned char a;
  } rows[] = {{0, 12}, {0.5f, 127}, {2, 255}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.alpha);
    g_ref.refAlpha = row.alpha;
    const std::vector<GfxDrawCall> draws = host.captured();
    size_t i = 0;
    while (i < draws.size() && draws[i].framebuffer != g_view.rt.id) i++;
    ASSERT_LT(i + 1, draws.size());
    const GfxDrawCall &board = draws[i];
    EXPECT_EQ(board.mode, RL_QUADS);
    EXPECT_EQ(board.textureId, g_ref.refTex.id);
    EXPECT_EQ(board.vertexCount, 4);
    EXPECT_FALSE(board.depthMask);
    EXPECT_FALSE(board.cullFace);
    ASSERT_EQ(board.colors.size(), 4u);
    for (const Color &c : board.colors) EXPECT_EQ((int)c.a, (int)row.a);
    EXPECT_EQ(board.colors[0].r, 255);
    EXPECT_NEAR(board.positions[2].x, 4, 1e-5f);
    EXPECT_NEAR(board.positions[2].y, 2, 1e-5f);
    EXPECT_TRUE(draws[i + 1].depthMask);
    EXPECT_TRUE(draws[i + 1].cullFace);
  }
}

// The View section's rows for the picture, drawn alone at (20, 100) with a stand-in number field
// that records where it is asked for and stores what the test gives it.
struct FieldCall {
  Rectangle r;
  int32_t id;
  int decimals;
};
std::vector<FieldCall> g_calls;
int32_t g_storeId = 0; // the field that stores g_storeValue this frame (0: none)
float g_storeValue = 0;

int stand_in_field(Rectangle r, int32_t id, float *value, int decimals, int enabled) {
  EXPECT_EQ(enabled, 1);
  g_calls.push_back({r, id, decimals});
  if (id != g_storeId) return 0;
  *value = g_storeValue;
  return 1;
}

// One frame of the controls alone, with a left press at (x, y) when press; answers the y after.
float controls_frame(bool press = false, float x = 0, float y = 0) {
  if (press) {
    gfx_input_mouse_move(x, y);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  }
  gfx_input_poll();
  BeginDrawing();
  g_view.mouseOk = 1;
  g_view.mouse = GetMousePosition();
  g_calls.clear();
  float at = 100;
  ref_controls(20, &at, stand_in_field);
  EndDrawing();
  if (press) {
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_input_poll();
  }
  return at;
}

using RefControls = RefPicTest;

// Without a picture: the load button at y + 34 and the note, 84 units in all (34 + 30 + 20), no
// fields. With one: the plane buttons at y + 64, fields 17..19 at (left + 84, y + 92 / 120 / 148),
// "Remove the picture" at y + 176, 206 units in all (34 + 30 + 3 x 28 + 28 + 30).
TEST_F(RefControls, RowsWithAndWithoutAPicture) {
  EXPECT_EQ(controls_frame(), 100 + 84);
  EXPECT_TRUE(g_calls.empty());
  ref_load(wide.c_str());
  EXPECT_EQ(controls_frame(), 100 + 206);
  const struct {
    int32_t id;
    float y;
    int decimals;
  } fields[3] = {{17, 192, 1}, {18, 220, 2}, {19, 248, 2}};
  ASSERT_EQ(g_calls.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(g_calls[i].id, fields[i].id);
    EXPECT_EQ(g_calls[i].r.x, 20 + 84);
    EXPECT_EQ(g_calls[i].r.y, fields[i].y);
    EXPECT_EQ(g_calls[i].r.width, 82);
    EXPECT_EQ(g_calls[i].r.height, 24);
    EXPECT_EQ(g_calls[i].decimals, fields[i].decimals);
  }
  // Without a field function the rows keep their place.
  BeginDrawing();
  float at = 100;
  ref_controls(20, &at);
  EndDrawing();
  EXPECT_EQ(at, 100 + 206);
}

// A stored size or see-through is clamped; the height is not. The clamps: size 0.1..500,
// see-through 0.05..1.
TEST_F(RefControls, StoredValuesAreClamped) {
  ref_load(wide.c_str());
  const struct {
    int32_t id;
    float typed;
    float RefState::*setting;
    float stored;
  } rows[] = {
      {18, 0, &RefState::refAlpha, 0.05f},  {18, 1.5f, &RefState::refAlpha, 1},   {18, 0.25f, &RefState::refAlpha, 0.25f},
      {17, 0, &RefState::refSize, 0.1f},    {17, 900, &RefState::refSize, 500},   {17, 12.5f, &RefState::refSize, 12.5f},
      {19, -700, &RefState::refY, -700},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << row.id << " typed " << row.typed);
    g_storeId = row.id, g_storeValue = row.typed;
    controls_frame();
    EXPECT_EQ(g_ref.*row.setting, row.stored);
  }
  g_storeId = 0;
}

// The buttons: the planes (left + i x 56.333, at y + 64), Remove (y + 176), and the load button
// (y + 34), which asks the picker: a chosen file loads, a cancelled picker leaves the drop hint.
TEST_F(RefControls, Buttons) {
  setenv("VEK_PICK_FILE", "", 1);
  controls_frame(true, 20 + 80, 100 + 34 + 13);
  EXPECT_EQ(msg(), kDropHint);
  EXPECT_EQ(g_ref.refOn, 0);
  setenv("VEK_PICK_FILE", wide.c_str(), 1);
  controls_frame(true, 20 + 80, 100 + 34 + 13);
  EXPECT_EQ(g_ref.refOn, 1);
  EXPECT_EQ(msg(), kAdded);
  unsetenv("VEK_PICK_FILE");

  for (int plane : {REF_TOP, REF_SIDE, REF_FRONT}) {
    controls_frame(true, 20 + plane * 56.333f + 26, 100 + 64 + 12);
    EXPECT_EQ(g_ref.refPlane, plane);
  }
  // The gap between two plane buttons (53.333 wide, 56.333 apart) changes nothing.
  controls_frame(true, 20 + 55, 100 + 64 + 12);
  EXPECT_EQ(g_ref.refPlane, REF_FRONT);

  const unsigned int id = g_ref.refTex.id;
  g_ref.refSize = 3;
  controls_frame(true, 20 + 80, 100 + 176 + 13);
  EXPECT_EQ(g_ref.refOn, 0);
  EXPECT_FALSE(gfx_capture_texture_alive(id));
  EXPECT_EQ(g_ref.refSize, 3) << "the settings outlive the picture";
}

// Close and a successful Done unload the picture; a refused Done keeps it.
TEST_F(RefPicTest, CloseAndDoneUnloadThePicture) {
  const float y = 6 + 13, doneX = 1400 - 172 + 40, closeX = 1400 - 88 + 40;
  ref_load(wide.c_str());
  unsigned int id = g_ref.refTex.id;
  EXPECT_EQ(host.click(closeX, y), 0);
  EXPECT_EQ(g_model.isOpen, 0);
  EXPECT_EQ(g_ref.refOn, 0);
  EXPECT_FALSE(gfx_capture_texture_alive(id));

  ASSERT_EQ(host.open(), 1);
  host.frame();
  ref_load(wide.c_str());
  // Nothing to save: Done refuses and the picture stays.
  model_reset();
  host.click(doneX, y);
  EXPECT_EQ(g_model.isOpen, 1);
  EXPECT_EQ(g_ref.refOn, 1);

  ASSERT_EQ(host.open(), 1);
  host.frame();
  ref_load(wide.c_str());
  id = g_ref.refTex.id;
  EXPECT_EQ(host.click(doneX, y), 1);
  EXPECT_EQ(g_ref.refOn, 0);
  EXPECT_FALSE(gfx_capture_texture_alive(id));
}

} // namespace
