// test_view.cpp - vekview's own decisions: which parts its world drawing draws in which order,
// the camera that frames a world, and the checks of its command line.
#include "instance.h"
#include "view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Row {
  const char *name;
  float x, y, z;       // Position
  float transparency;
};

// Opaque parts keep tree order; transparent ones follow from far to near; Transparency 1 and
// more, and numbers that are not finite, leave a part out. Camera at the origin.
TEST(ViewOrder, OpaqueInTreeOrderThenTransparentFarToNear) {
  const float nan = std::nanf(""), inf = INFINITY;
  const Row rows[] = {
      {"near glass", 0, 0, -10, 0.5f},
      {"opaque a", 0, 0, -30, 0},
      {"far glass", 0, 0, -20, 0.25f},
      {"negative is opaque", 0, 0, -1, -0.5f},
      {"almost invisible", 30, 0, 0, 0.999f},
      {"invisible", 0, 0, -40, 1},
      {"more than invisible", 0, 0, -40, 2},
      {"not-a-number transparency", 0, 0, -5, nan},
      {"not-a-number position", nan, 0, -5, 0.5f},
      {"infinite position", 0, inf, -5, 0.5f},
      {"opaque b", 0, 0, -2, 0},
      {"tie first", 0, 15, 0, 0.5f},
      {"tie second", 15, 0, 0, 0.5f},
  };
  const char *const want[] = {"opaque a",  "negative is opaque", "opaque b",   "almost invisible",
                              "far glass", "tie first",          "tie second", "near glass"};
  std::vector<Instance> parts(sizeof rows / sizeof *rows);
  std::vector<Instance *> list;
  for (size_t i = 0; i < parts.size(); i++) {
    parts[i] = Instance{};
    snprintf(parts[i].name, sizeof parts[i].name, "%s", rows[i].name);
    parts[i].position[0] = rows[i].x;
    parts[i].position[1] = rows[i].y;
    parts[i].position[2] = rows[i].z;
    parts[i].transparency = rows[i].transparency;
    list.push_back(&parts[i]);
  }
  std::vector<Instance *> order = view_order(list.data(), (int)list.size(), Vector3{0, 0, 0});
  std::vector<std::string> got;
  for (Instance *p : order) got.push_back(p->name);
  EXPECT_EQ(got, std::vector<std::string>(want, want + sizeof want / sizeof *want));
}

// The default camera looks at the middle of the parts' boxes and stands far enough that a sphere
// around them fits the field of view; parts with numbers that are not finite do not move it.
TEST(ViewFrame, LooksAtTheMiddleOfThePartsFromFarEnough) {
  Instance a{}, b{}, bad{};
  for (Instance *p : {&a, &b, &bad})
    for (int k = 0; k < 3; k++) p->size[k] = 2;
  a.position[0] = -10;  // box x -11..-9
  b.position[0] = 10;   // box x 9..11, so the middle is the origin and the boxes 22 x 2 x 2
  bad.position[1] = NAN;
  Instance *list[] = {&a, &bad, &b};
  Camera3D cam = view_frame(list, 3, 60);
  EXPECT_FLOAT_EQ(cam.target.x, 0);
  EXPECT_FLOAT_EQ(cam.target.y, 0);
  EXPECT_FLOAT_EQ(cam.target.z, 0);
  // Radius: half the diagonal of 22 x 2 x 2 = sqrt(492) / 2 = 11.0905; at 60 degrees the
  // distance is radius / sin(30 degrees) x 1.05 = 23.290.
  float dx = cam.position.x, dy = cam.position.y, dz = cam.position.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 23.290f, 0.01f);
  EXPECT_GT(cam.position.y, 0);  // from above
  EXPECT_GT(cam.position.z, 0);  // and in front
  EXPECT_FLOAT_EQ(cam.fovy, 60);

  Camera3D empty = view_frame(list + 1, 1, 70);  // only the part that cannot be placed
  EXPECT_FLOAT_EQ(empty.position.y, 10);
  EXPECT_FLOAT_EQ(empty.position.z, 20);
}

// The options a run takes, and the reason a bad one gives.
TEST(ViewParse, OptionsAndReasons) {
  struct Case {
    std::vector<const char *> args;
    int result;
    const char *reason;  // start of the reason for result 0
  };
  const Case cases[] = {
      {{"g"}, 1, ""},
      {{"g", "--size", "640x360", "--camera", "1,2,3,4,5,6", "--clock", "2.5", "--ultra", "-o", "x.png"}, 1, ""},
      {{"--help"}, 2, ""},
      {{}, 0, "no game folder given"},
      {{"g", "h"}, 0, "one game only"},
      {{"g", "--size", "8192x16"}, 1, ""},
      {{"g", "--size", "8193x16"}, 0, "--size wants"},
      {{"g", "--size", "16x15"}, 0, "--size wants"},
      {{"g", "--camera", "0,0,0,0,0,0"}, 0, "--camera: the position and the point looked at are the same"},
      {{"g", "--camera", "1e38,0,0,0,0,0"}, 1, ""},
      {{"g", "--camera", "4e38,0,0,0,0,0"}, 0, "--camera wants six numbers"},
      {{"g", "--clock", "1e9"}, 1, ""},
      {{"g", "--clock", "-0.001"}, 0, "--clock wants"},
      {{"g", "--fov"}, 0, "--fov needs a value"},
      {{"g", "-x"}, 0, "unknown option -x"},
  };
  for (const Case &c : cases) {
    std::vector<char *> argv = {const_cast<char *>("vekview")};
    for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
    ViewOptions opt;
    std::string err;
    std::string shown;
    for (const char *a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(view_parse((int)argv.size(), argv.data(), &opt, &err), c.result) << shown << err;
    if (c.result == 0) {
      EXPECT_EQ(err.rfind(c.reason, 0), 0u) << shown << "gave: " << err;
    }
  }
  ViewOptions opt;
  std::string err;
  char *argv[] = {const_cast<char *>("vekview"), const_cast<char *>("g"), const_cast<char *>("--size"),
                  const_cast<char *>("640x360"), const_cast<char *>("--camera"), const_cast<char *>("1,2,3,4,5,6"),
                  const_cast<char *>("--ultra")};
  ASSERT_EQ(view_parse(7, argv, &opt, &err), 1);
  EXPECT_EQ(opt.game, "g");
  EXPECT_EQ(opt.out, "view.png");
  EXPECT_EQ(opt.width, 640);
  EXPECT_EQ(opt.height, 360);
  EXPECT_EQ(opt.has_camera, 1);
  EXPECT_FLOAT_EQ(opt.cam_pos.z, 3);
  EXPECT_FLOAT_EQ(opt.cam_target.x, 4);
  EXPECT_EQ(opt.realistic, 1);  // ultra implies the realistic path
  EXPECT_EQ(opt.ultra, 1);
}

}  // namespace
