// The value pickers: the colour picker's arithmetic, hex field, recent colours and drags, and the
// BrickColor, enum and content lists, on a started engine with scripted input.
#include "side/host.h"

#include "colour.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

using Pickers = SideTest;

// The top of a part's Color row: after the "Appearance" header, BrickColor and CastShadow.
float color_row_top() { return SideTest::host.props.y + 25 + 22 + 2 * 26; }

// Accepted texts hold three or six hex digits, with or without #, and may start with spaces; a
// wrong digit count, a letter past f or a space inside returns 0. The short form doubles its
// digits, so #f80 reads as ff8800, which is 255, 136, 0.
TEST(PickerColour, HexTextsAndTheirRefusals) {
  struct {
    const char *text;
    int ok;
    float r, g, b;
  } cases[] = {
      {"#f80", 1, 255, 136, 0}, {"ff8800", 1, 255, 136, 0}, {"  #FF8800", 1, 255, 136, 0}, {"000", 1, 0, 0, 0},
      {"ff880", 0, 0, 0, 0},    {"ff88000", 0, 0, 0, 0},    {"#ggg", 0, 0, 0, 0},          {"", 0, 0, 0, 0},
      {"ff 880", 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // Starts outside the 0 to 1 range, so a channel left unwritten for an accepted text fails the
    // checks below.
    float rgb[3] = {-1, -1, -1};
    EXPECT_EQ(cp_parse_hex(c.text, rgb), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_NEAR(rgb[0], c.r / 255, 1e-6) << c.text;
    EXPECT_NEAR(rgb[1], c.g / 255, 1e-6) << c.text;
    EXPECT_NEAR(rgb[2], c.b / 255, 1e-6) << c.text;
  }
}

// cp_from_rgb stores its result in the shared g_colour.cp, so a call starts from the hue the last
// one left. A grey has no hue of its own: the stored one must stay while the saturation drops to
// 0.
TEST(PickerColour, HueSaturationValueRoundTripsAndAGreyKeepsItsHue) {
  const float colours[][3] = {{1, 0, 0}, {0.2f, 0.6f, 0.3f}, {0.1f, 0.2f, 0.9f}, {1, 0.53f, 0}, {0.7f, 0.1f, 0.6f}};
  for (const auto &c : colours) {
    cp_from_rgb(c[0], c[1], c[2]);
    float r, g, b;
    cp_to_rgb(g_colour.cp.hue, g_colour.cp.sat, g_colour.cp.val, &r, &g, &b);
    EXPECT_NEAR(r, c[0], 1e-5);
    EXPECT_NEAR(g, c[1], 1e-5);
    EXPECT_NEAR(b, c[2], 1e-5);
  }
  cp_from_rgb(0.1f, 0.2f, 0.9f);
  const float hue = g_colour.cp.hue;
  cp_from_rgb(0.5f, 0.5f, 0.5f);
  EXPECT_EQ(g_colour.cp.hue, hue);
  EXPECT_EQ(g_colour.cp.sat, 0);
}

TEST(PickerColour, RecentColoursKeepOneEntryEachAndDropTheOldest) {
  // The recent list is global and this test has no fixture, so it is emptied by hand before
  // counting.
  g_colour.nRecent = 0;
  cp_remember(1, 0, 0);
  cp_remember(0, 1, 0);
  cp_remember(1.002f, 0, 0);  // the same colour within 0.003: moves to the front
  ASSERT_EQ(g_colour.nRecent, 2);
  EXPECT_FLOAT_EQ(g_colour.recent[0][0], 1.002f);
  EXPECT_FLOAT_EQ(g_colour.recent[1][1], 1);
  g_colour.nRecent = 0;
  // Nine reds from 0.0 to 0.8 lie 0.1 apart, far over the 0.003 that merges two colours, so none
  // are joined. The list holds eight, newest first: 0.8 ends at index 0 and 0.1 at index 7.
  for (int i = 0; i < 9; i++) cp_remember(i / 10.0f, 0, 0);
  ASSERT_EQ(g_colour.nRecent, 8);
  EXPECT_FLOAT_EQ(g_colour.recent[0][0], 0.8f);
  EXPECT_FLOAT_EQ(g_colour.recent[7][0], 0.1f);  // 0 fell off
}

TEST_F(Pickers, HexFieldSetsTheColourOrSaysWhatAHexColorIs) {
  Instance *p = host.part("Brick", {0, 0, 0});
  p->color[0] = p->color[1] = p->color[2] = 0.5f;
  select_inst(p);
  host.frame();
  host.click(host.value_x(5), color_row_top() + 10);  // the swatch opens the picker
  ASSERT_EQ(g_side.paletteOpen, 1);
  free_stacks();
  host.commit(19 + 900, "#f80");
  EXPECT_NEAR(p->color[0], 1, 1e-6);
  EXPECT_NEAR(p->color[1], 136 / 255.0, 1e-6);
  EXPECT_NEAR(p->color[2], 0, 1e-6);
  EXPECT_EQ(g_undo.nUndo, 1);
  // Five digits are refused: the hint is logged, and both the colour and the undo count stay as
  // the first commit left them.
  host.commit(19 + 900, "ff880");
  EXPECT_TRUE(host.noted(2, "A hex color is 6 digits/letters, like #ff8800."));
  EXPECT_NEAR(p->color[1], 136 / 255.0, 1e-6);
  EXPECT_EQ(g_undo.nUndo, 1);
}

TEST_F(Pickers, ADragAcrossTheSquareIsOneUndoStep) {
  Instance *p = host.part("Brick", {0, 0, 0});
  p->color[0] = 1, p->color[1] = p->color[2] = 0;
  select_inst(p);
  host.frame();
  host.click(host.value_x(5), color_row_top() + 10);
  ASSERT_EQ(g_side.paletteOpen, 1);
  free_stacks();
  // The square starts 12 right of the panel and 4 below the picker's top (the row after Color).
  const float x0 = host.props.x + 12, y0 = color_row_top() + 26 + 4;
  host.move(x0 + 10, y0 + 10);
  host.button(MOUSE_BUTTON_LEFT, true);
  // Five moves with the button held, ending 160 right of and 60 below the square's corner. The
  // colour may change on the way, yet press to release must count as one undo step.
  for (int i = 1; i <= 5; i++) host.move(x0 + 10 + 30 * (float)i, y0 + 10 + 10 * (float)i);
  host.button(MOUSE_BUTTON_LEFT, false);
  EXPECT_EQ(g_undo.nUndo, 1);
  EXPECT_GT(g_colour.cp.sat, 0.5f);
  EXPECT_LT(p->color[0], 1);  // darker than the pure red it started from
  EXPECT_EQ(g_colour.nRecent, 1);
  undo();
  // The part is looked up by name instead of through p, so the check holds even if undo rebuilt
  // the instances.
  Instance *back = inst_find_child(world(), "Brick");
  ASSERT_NE(back, nullptr);
  EXPECT_FLOAT_EQ(back->color[0], 1);
  EXPECT_FLOAT_EQ(back->color[1], 0);
}

TEST_F(Pickers, TheBrickColorListSetsThePartsColourAndTheOpeningClickKeepsItOpen) {
  Instance *p = host.part("Brick", {0, 0, 0});
  select_inst(p);
  host.frame();
  const float boxY = host.props.y + 25 + 22 + 2;
  host.move(host.value_x(), boxY + 10);
  host.button(MOUSE_BUTTON_LEFT, true);
  EXPECT_EQ(g_side.bcOpen, 1);  // the opening press did not close it
  host.button(MOUSE_BUTTON_LEFT, false);
  Rectangle r;
  bc_rect(&r);
  EXPECT_FLOAT_EQ(r.y, boxY + 21 + 2);
  free_stacks();
  int n = 0;
  const BrickColorRow *rows = brickcolor_list(&n);
  // Rows are 22 high after a margin of 2, so index 3 starts 68 below the list's top and the extra
  // 11 hits its middle.
  host.click(r.x + 40, r.y + 2 + 22 * 3 + 11);  // the fourth colour
  EXPECT_EQ(g_side.bcOpen, 0);
  EXPECT_NEAR(p->color[0], rows[3].r / 255.0, 1e-6);
  EXPECT_NEAR(p->color[2], rows[3].b / 255.0, 1e-6);
  EXPECT_EQ(g_undo.nUndo, 1);
}

// With the box at 900 the 300 high list ends 2 above it, so its top is 598; with the box at 100 it
// starts 2 under the 21 high box, at 123.
TEST_F(Pickers, NearTheBottomAListOpensAboveItsBox) {
  g_side.bcOpen = 1;
  g_side.bcAnchor = {400, 900, 200, 21};
  Rectangle r;
  bc_rect(&r);
  EXPECT_FLOAT_EQ(r.y, 900 - 2 - 300);
  g_side.bcAnchor = {400, 100, 200, 21};
  bc_rect(&r);
  EXPECT_FLOAT_EQ(r.y, 123);
  g_side.bcOpen = 0;
}

TEST_F(Pickers, TheEnumListShowsEachValueOnceAndSetsIt) {
  // Every enum property of the catalog: its list names each value once.
  int checked = 0;
  Instance *probe[] = {host.make("TextLabel", "L", world()), host.make("ParticleEmitter", "E", world())};
  for (Instance *p : probe)
    for (int k = 0; k < p->prop_list->count; k++) {
      const PropDesc *d = p->prop_list->descs[k];
      if (d->type != PT_ENUM || (d->flags & PF_HIDDEN)) continue;
      select_inst(p);
      // enumOpen holds the slot of the property whose list is open. enum_rect gets no slot or
      // instance as an argument, so the selection, slot and anchor are set before the call.
      g_side.enumOpen = k;
      g_side.enumAnchor = {400, 100, 200, 21};
      Rectangle r;
      enum_rect(&r);
      std::set<int> values;
      int items = 0;
      for (const EnumItemRow *e = enum_list(); e->type; e++)
        if (strcmp(e->type, d->enum_type) == 0) values.insert(e->value), items++;
      // Rows of 22 plus 4, capped at 300: 3 values give 70, while 14 would need 312 and get 300.
      EXPECT_FLOAT_EQ(r.height, std::min((float)values.size() * 22 + 4, 300.0f)) << d->enum_type;
      checked++;
    }
  // Guards against a catalog walk that found hardly any enum and so passed without checking much.
  EXPECT_GT(checked, 3);
  // A click on an item sets the value.
  Instance *tl = probe[0];
  const int k = SideHost::slot_of(tl, "TextXAlignment");
  ASSERT_GE(k, 0);
  select_inst(tl);
  const float top = host.prop_row_top(tl, k);
  host.frame();
  host.click(host.value_x(), top + 12);
  ASSERT_EQ(g_side.enumOpen, k);
  Rectangle r;
  enum_rect(&r);
  const EnumItemRow *first = nullptr;
  for (const EnumItemRow *e = enum_list(); e->type && !first; e++)
    if (strcmp(e->type, "TextXAlignment") == 0) first = e;
  ASSERT_NE(first, nullptr);
  // Moves the value off the first item, so the click has to write it for the check to pass.
  tl->prop_slots[k].v[0] = first->value + 1;
  host.click(r.x + 40, r.y + 2 + 11);
  EXPECT_EQ(tl->prop_slots[k].v[0], first->value);
  EXPECT_EQ(g_side.enumOpen, -1);
}

TEST_F(Pickers, TheContentListOffersSuitableFilesAndNoneClears) {
  namespace fs = std::filesystem;
  const std::string dir = host.game;
  fs::create_directories(dir + "/sounds");
  fs::create_directories(dir + "/images");
  scratch_write(dir + "/sounds/ding.ogg", "x");
  scratch_write(dir + "/images/logo.png", "x");
  // A path longer than the list keeps: left out, never cut into a file that is not there.
  const std::string longName = std::string(60, 'n') + ".ogg";
  scratch_write(dir + "/sounds/" + longName, "x");
  Instance *snd = host.make("Sound", "Ding", world());
  const int k = SideHost::slot_of(snd, "SoundId");
  ASSERT_GE(k, 0);
  // This file is never created, so the checks below would catch a list that offers the current
  // text without looking on disk. It also gives "(none)" something to clear.
  prop_set_string(snd, k, "sounds/old.ogg");
  list_content_files("SoundId");
  for (int i = 0; i < g_side.nContentFiles; i++) {
    EXPECT_TRUE(file_matches(g_side.contentFiles[i], "SoundId")) << g_side.contentFiles[i];
    EXPECT_TRUE(fs::exists(dir + "/" + g_side.contentFiles[i])) << g_side.contentFiles[i];
  }
  // The exact list is checked when file_matches accepts the ogg for this property; otherwise the
  // loop above is the whole check.
  if (file_matches("sounds/ding.ogg", "SoundId")) {
    ASSERT_EQ(g_side.nContentFiles, 1);  // the picture and the long path are left out
    EXPECT_STREQ(g_side.contentFiles[0], "sounds/ding.ogg");
  }
  // "(none)" clears the property.
  select_inst(snd);
  const float top = host.prop_row_top(snd, k);
  host.frame();
  // The offsets add up to the panel's width less 20, so the click lands 20 left of its right edge.
  host.click(host.props.x + 168 + (host.props.width - 176) - 12, top + 12);  // the "..." button
  ASSERT_EQ(g_side.contentOpen, k);
  Rectangle r;
  content_rect(&r);
  host.click(r.x + 40, r.y + 2 + 11);
  EXPECT_STREQ(P_str(snd, prop_intern("SoundId")), "");
  EXPECT_EQ(g_side.contentOpen, -1);
}

TEST_F(Pickers, ListsCloseWhenTheSelectionChanges) {
  Instance *a = host.part("A", {0, 0, 0}), *b = host.part("B", {3, 0, 0});
  select_inst(a);
  host.frame();
  g_side.bcOpen = 1, g_side.bcSlot = -1, g_side.paletteOpen = 1;
  g_side.bcAnchor = {400, 100, 200, 21};
  g_studio.popupFrame = g_studio.frameNo + 1;
  host.frame();
  // With the selection unchanged a frame leaves the list open, so the closing below comes from
  // select_inst(b).
  EXPECT_EQ(g_side.bcOpen, 1);
  select_inst(b);
  host.frame();
  EXPECT_EQ(g_side.bcOpen, 0);
  EXPECT_EQ(g_side.paletteOpen, 0);
}

} // namespace
