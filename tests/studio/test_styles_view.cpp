// test_styles_view.cpp - The studio's edit view shows a ScreenGui as the game will: the frame
// runs the style pass before it lays the GUI out, and in edit mode a styled value fires no
// Changed.
#include "studio.h"

#include "bridge.h"  // engine_command
#include "gfx_test.h"
#include "gui.h"      // gui_rect_of
#include "instance.h" // inst_find_child
#include "props.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#ifndef VEK_RUNTIME_DIR
#define VEK_RUNTIME_DIR "runtime"
#endif
#ifndef VEK_STUDIO_TEST_DIR
#define VEK_STUDIO_TEST_DIR "tests/studio"
#endif

namespace {

// The colour slot is read before and after a single studio_frame, so the styling and the layout
// checked below must both come from that one frame.
TEST(StudioStyles, TheEditViewDrawsAScreenGuiStyled) {
  // Kept so the test can leave the scratch folder again before deleting it.
  std::string home = std::filesystem::current_path().string();
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  std::string dir = (std::filesystem::temp_directory_path() / ("vek_studio_styles_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir + "/user");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  setenv("VEK_USER_DIR", (dir + "/user").c_str(), 1);
  unsetenv("VEK_STUDIO_SCRIPT");
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  char prog[] = "vekstudio";
  char *argv[] = {prog, nullptr};
  ASSERT_EQ(studio_start(1, argv), 1);
  ASSERT_EQ(engine_init_edit(VEK_STUDIO_TEST_DIR "/cases/games/Tiny", VEK_RUNTIME_DIR), 1);
  g_studio.openDialog = 0;
  g_studio.showGui = 1;
  // A red rule for Frames, linked under G; F's Changed would write into Log.
  ASSERT_EQ(engine_command("local g = Instance.new('ScreenGui') g.Name = 'G' "
                           "local sheet = Instance.new('StyleSheet', g) "
                           "local r = Instance.new('StyleRule', sheet) r.Selector = 'Frame' "
                           "r.PropertiesJson = '{\"BackgroundColor3\":\"Color3.fromRGB(255, 0, 0)\"}' "
                           "local link = Instance.new('StyleLink', g) link.StyleSheet = sheet "
                           "local f = Instance.new('Frame', g) f.Name = 'F' f.Size = UDim2.new(0, 100, 0, 50) "
                           "local log = Instance.new('StringValue', g) log.Name = 'Log' "
                           "f.Changed:Connect(function(p) log.Value = log.Value .. p end) "
                           "g.Parent = game:GetService('Screens')"),
            1);
  // The script parents G last, so the sheet, the link and the Changed handler are all in place
  // before G enters Screens.
  Instance *g = inst_find_child(engine_service("Screens"), "G");
  ASSERT_NE(g, nullptr);
  Instance *f = inst_find_child(g, "F");
  ASSERT_NE(f, nullptr);
  const PropSlot *colour = prop_get(f, prop_id("BackgroundColor3"));
  ASSERT_NE(colour, nullptr);
  // Green tells the two colours apart: white is (1, 1, 1) and the rule's red (1, 0, 0), so v[0] is
  // 1 either way.
  EXPECT_EQ(colour->v[1], 1.0) << "white until a frame styled it";

  ASSERT_EQ(studio_frame(), 1);
  EXPECT_EQ(colour->v[0], 1.0);
  EXPECT_EQ(colour->v[1], 0.0);
  EXPECT_EQ(colour->v[2], 0.0);
  // An exact match: PROP_EXPLICIT set alongside PROP_STYLED would fail here too.
  EXPECT_EQ(colour->flags, PROP_STYLED);
  Rectangle rect;
  EXPECT_EQ(gui_rect_of(f, &rect), 1) << "laid out in the same frame";
  // Size is UDim2.new(0, 100, 0, 50): a scale of 0 plus an offset of 100 gives 100 pixels,
  // whatever the parent's width.
  EXPECT_EQ(rect.width, 100);
  Instance *log = inst_find_child(g, "Log");
  ASSERT_NE(log, nullptr);
  // The handler appends each changed property's name, so a Changed for the colour would leave
  // "BackgroundColor3" here; a null str_value counts as empty.
  EXPECT_STREQ(log->str_value ? log->str_value : "", "") << "no Changed in edit mode";

  engine_shutdown();
  studio_shutdown();
  gfx_clock_release();
  (void)chdir(home.c_str());
  // Comes after the chdir, so the working directory is no longer the folder being removed.
  std::filesystem::remove_all(dir);
}

} // namespace
