// test_view.cpp - vekview's own decisions: the camera that frames a world and the checks of its
// command line. What the frame draws, and in which order, is the world pass's (test_world.cpp).
#include "instance.h"
#include "view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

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

// view_parse on "vekview" followed by args.
int parse(const std::vector<const char *> &args, ViewOptions *opt, std::string *err) {
  std::vector<char *> argv = {const_cast<char *>("vekview")};
  for (const char *a : args) argv.push_back(const_cast<char *>(a));
  return view_parse((int)argv.size(), argv.data(), opt, err);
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
      {{"g", "--play", "3600"}, 1, ""},
      {{"g", "--play", "0.01"}, 1, ""},
      {{"g", "--play", "0"}, 0, "--play wants seconds"},
      {{"g", "--play", "-1"}, 0, "--play wants seconds"},
      {{"g", "--play", "3600.5"}, 0, "--play wants seconds"},
      {{"g", "--play", "nan"}, 0, "--play wants seconds"},
      {{"g", "--play", "inf"}, 0, "--play wants seconds"},
      {{"g", "--play", "1e300"}, 0, "--play wants seconds"},
      {{"g", "--play", "2s"}, 0, "--play wants seconds"},
      {{"g", "--play"}, 0, "--play needs a value"},
      {{"g", "--frames", "1"}, 1, ""},
      {{"g", "--frames", "3600"}, 1, ""},
      {{"g", "--frames", "0"}, 0, "--frames wants"},
      {{"g", "--frames", "3601"}, 0, "--frames wants"},
      {{"g", "--frames", "2.5"}, 0, "--frames wants"},
      {{"g", "--frames", "99999999999"}, 0, "--frames wants"},
      {{"g", "--frames", "10", "--play", "1"}, 0, "--frames is for the edit view"},
  };
  for (const Case &c : cases) {
    ViewOptions opt;
    std::string err;
    std::string shown;
    for (const char *a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(parse(c.args, &opt, &err), c.result) << shown << err;
    if (c.result == 0) {
      EXPECT_EQ(err.rfind(c.reason, 0), 0u) << shown << "gave: " << err;
    }
  }
  ViewOptions opt;
  std::string err;
  ASSERT_EQ(parse({"g", "--size", "640x360", "--camera", "1,2,3,4,5,6", "--ultra"}, &opt, &err), 1);
  EXPECT_EQ(opt.game, "g");
  EXPECT_EQ(opt.out, "view.png");
  EXPECT_EQ(opt.width, 640);
  EXPECT_EQ(opt.height, 360);
  EXPECT_EQ(opt.has_camera, 1);
  EXPECT_FLOAT_EQ(opt.cam_pos.z, 3);
  EXPECT_FLOAT_EQ(opt.cam_target.x, 4);
  EXPECT_EQ(opt.realistic, 1);  // ultra implies the realistic path
  EXPECT_EQ(opt.ultra, 1);
  EXPECT_EQ(opt.play, 0);  // edit mode unless --play is given
  EXPECT_EQ(opt.post, 0);  // the studio's view: no post-processing

  ASSERT_EQ(parse({"g", "--post"}, &opt, &err), 1);
  EXPECT_EQ(opt.post, 1);
  EXPECT_EQ(opt.frames, 0);  // the picture is the first frame

  ASSERT_EQ(parse({"g", "--frames", "90"}, &opt, &err), 1);
  EXPECT_EQ(opt.frames, 90);

  ASSERT_EQ(parse({"g", "--play", "1.5"}, &opt, &err), 1);
  EXPECT_DOUBLE_EQ(opt.play, 1.5);
  EXPECT_EQ(opt.realistic, 0);  // the Environment decides
}

}  // namespace
