// The properties panel: typed values and their rules, categories, references, style entries and
// the text helpers, on a started engine with scripted input.
#include "side/host.h"

#include "geom.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using Props = SideTest;

// A typed value into a field of the built-in rows and what the instance holds afterwards.
struct Typed {
  const char *what;
  int field;
  const char *typed;
  std::function<double(Instance *)> read;
  double want;    // NAN: the value stays as it was
  bool pushes;    // one undo snapshot
};

void run_typed(Instance *p, const std::vector<Typed> &cases) {
  for (const Typed &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " <- \"" + c.typed + "\"");
    select_inst(p);
    SideTest::host.frame();
    free_stacks();
    const double before = c.read(p);
    SideTest::host.commit(c.field, c.typed);
    if (std::isnan(c.want)) EXPECT_EQ(c.read(p), before);
    else EXPECT_NEAR(c.read(p), c.want, 1e-6);
    EXPECT_EQ(g_undo.nUndo, c.pushes ? 1 : 0);
  }
}

TEST_F(Props, NumbersOfAPartAreReadClampedOrRefused) {
  Instance *p = host.part("Brick", {1, 2, 3});
  auto posX = [](Instance *q) { return (double)q->position[0]; };
  auto red = [](Instance *q) { return (double)q->color[0]; };
  auto sizeY = [](Instance *q) { return (double)q->size[1]; };
  auto transp = [](Instance *q) { return (double)q->transparency; };
  run_typed(p, {
                   {"Position X", 10, "abc", posX, NAN, false},
                   {"Position X", 10, "", posX, NAN, false},
                   // Non-finite numbers are no numbers: they never reach the world.
                   {"Position X", 10, "nan", posX, NAN, false},
                   {"Position X", 10, "inf", posX, NAN, false},
                   {"Position X", 10, "-inf", posX, NAN, false},
                   {"Position X", 10, "1e999", posX, NAN, false},
                   {"Position X", 10, " 7.5", posX, 7.5, true},
                   {"Color R", 19, "300", red, 1, true},
                   {"Color R", 19, "-5", red, 0, true},
                   {"Color R", 19, "51", red, 0.2, true},
                   {"Color R", 19, "nan", red, NAN, false},
                   {"Size Y", 14, "0", sizeY, 0.05, true},
                   {"Size Y", 14, "-3", sizeY, 0.05, true},
                   {"Size Y", 14, "1e999", sizeY, NAN, false},
                   {"Transparency", 22, "2", transp, 1, true},
                   {"Transparency", 22, "-1", transp, 0, true},
                   {"Transparency", 22, "NaN", transp, NAN, false},
               });
}

TEST_F(Props, ValueObjectsAndGravity) {
  Instance *iv = host.make("IntValue", "Count", world());
  Instance *nv = host.make("NumberValue", "Speed", world());
  auto num = [](Instance *q) { return q->num_value; };
  run_typed(iv, {
                    {"IntValue", 41, "2.5", num, 3, true},
                    {"IntValue", 41, "-2.5", num, -2, true},
                    {"IntValue", 41, "inf", num, NAN, false},
                });
  run_typed(nv, {
                    {"NumberValue", 41, "1e40", num, 1e30, true},
                    {"NumberValue", 41, "nan", num, NAN, false},
                });
  auto gravity = [](Instance *) { return (double)g_engine.gravity; };
  run_typed(world(), {
                         {"Gravity", 30, "20000", gravity, 10000, true},
                         {"Gravity", 30, "nan", gravity, NAN, false},
                         {"Gravity", 30, "50", gravity, 50, true},
                     });
  g_engine.gravity = 196.2f;
}

TEST_F(Props, NamesAreKeptWholeAndTheGamesIsReadOnly) {
  Instance *p = host.part("Brick", {0, 0, 0});
  select_inst(p);
  host.frame();
  host.commit(1, "");
  EXPECT_STREQ(p->name, "Brick");
  // 98 ASCII bytes then a two-byte character: the character does not fit in 99 bytes.
  std::string longName(98, 'a');
  longName += "\xc3\xa9";
  host.commit(1, longName);
  EXPECT_EQ(std::string(p->name), std::string(98, 'a'));
  host.commit(1, "Wall");
  EXPECT_STREQ(p->name, "Wall");
  // The Game shows its Name read-only: committing field 1 changes nothing.
  select_inst(g_engine.game);
  host.frame();
  const std::string gameName = g_engine.game->name;
  host.commit(1, "Renamed");
  EXPECT_EQ(gameName, g_engine.game->name);
}

TEST_F(Props, CollapsingACategoryHidesItsRowsForEveryInstance) {
  Instance *a = host.make("Folder", "A", world());
  Instance *b = host.part("B", {0, 0, 0});
  select_inst(a);
  host.frame();
  // The Folder's first row is the "Data" header.
  host.click(host.props.x + 50, host.props.y + 25 + 11);
  ASSERT_EQ(g_side.nCollapsed, 1);
  EXPECT_STREQ(g_side.collapsedGroups[0], "Data");
  select_inst(b);
  host.frame();
  host.commit(1, "Renamed");
  EXPECT_STREQ(b->name, "B");
  host.click(host.props.x + 50, host.props.y + 25 + 11);  // the part's "Appearance" header
  EXPECT_EQ(g_side.nCollapsed, 2);
}

TEST_F(Props, CatalogRowsStoreTheirTypes) {
  // A NumberRange never has its minimum above its maximum.
  Instance *pe = host.make("ParticleEmitter", "Sparks", world());
  const int life = SideHost::slot_of(pe, "Lifetime");
  ASSERT_GE(life, 0);
  select_inst(pe);
  host.prop_row_top(pe, life);
  host.frame();
  host.commit(2000 + 8 * life, "5");
  host.commit(2000 + 8 * life + 1, "3");
  EXPECT_EQ(pe->prop_slots[life].v[0], 5);
  EXPECT_EQ(pe->prop_slots[life].v[1], 5);
  host.commit(2000 + 8 * life + 1, "nan");
  EXPECT_EQ(pe->prop_slots[life].v[1], 5);

  // A string holding two lines shows them joined by backslash-n; a typed backslash-n is a break.
  Instance *tl = host.make("TextLabel", "Label", world());
  const int text = SideHost::slot_of(tl, "Text");
  ASSERT_GE(text, 0);
  select_inst(tl);
  host.prop_row_top(tl, text);
  host.frame();
  host.commit(2000 + 8 * text, "one\\ntwo");
  EXPECT_STREQ(tl->prop_slots[text].text, "one\ntwo");
  char shown[256];
  prop_value_text(tl->prop_list->descs[text], &tl->prop_slots[text], shown);
  EXPECT_STREQ(shown, "one\\ntwo");
}

TEST_F(Props, ACFrameTurnedAboutYShowsItsAngles) {
  struct {
    float deg[3];
  } cases[] = {{{0, 90, 0}}, {{30, 0, 0}}, {{0, 0, -45}}, {{20, -60, 10}}};
  for (const auto &c : cases) {
    Mat3 m;
    geom_rot_matrix(c.deg, &m);
    double got[3];
    side_cframe_angles(m.m, got);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], c.deg[i], 1e-3) << i;
  }
  // Exactly 0 is shown for values within 0.0001 of it.
  Mat3 id;
  mat3_identity(&id);
  double got[3];
  side_cframe_angles(id.m, got);
  EXPECT_EQ(got[0], 0);
  EXPECT_FALSE(std::signbit(got[0]));
}

TEST_F(Props, AReferenceBoxPicksOrCancels) {
  Instance *ov = host.make("ObjectValue", "Link", world());
  Instance *target = host.part("Target", {0, 0, 0});
  const int k = SideHost::slot_of(ov, "Value");
  ASSERT_GE(k, 0);
  select_inst(ov);
  const float top = host.prop_row_top(ov, k);
  host.frame();
  // Clicked twice: the pick is cancelled.
  host.click(host.value_x(), top + 10);
  EXPECT_EQ(g_sel.refPick, k);
  EXPECT_TRUE(host.noted(3, "Click an object in the Explorer or the 3D view to set Value"));
  host.click(host.value_x(), top + 10);
  EXPECT_EQ(g_sel.refPick, -1);
  EXPECT_TRUE(host.noted(3, "Cancelled."));
  EXPECT_EQ(ov->prop_slots[k].ref, nullptr);
  // Clicked, then a part clicked in the explorer: the reference is set.
  host.click(host.value_x(), top + 10);
  host.click(80, host.row_y(target));
  EXPECT_EQ(ov->prop_slots[k].ref, target);
  EXPECT_TRUE(host.noted(3, "Link.Value = Target"));
  // The "x" clears it after one snapshot.
  select_inst(ov);
  host.frame();
  free_stacks();
  host.click(host.props.x + 168 + (host.props.width - 176) - 34 + 7, top + 12);
  EXPECT_EQ(ov->prop_slots[k].ref, nullptr);
  EXPECT_EQ(g_undo.nUndo, 1);
}

TEST_F(Props, StyleEntriesAreSetRemovedAndAddedFromText) {
  Instance *rule = host.make("StyleRule", "Buttons", world());
  ASSERT_NE(rule, nullptr);
  select_inst(rule);
  host.frame();
  host.commit(6999, "  BackgroundTransparency   = 0.5");
  char list[1024];
  ASSERT_EQ(studio_style_list(rule, list, sizeof list), 1);
  EXPECT_NE(strstr(list, "BackgroundTransparency\t"), nullptr) << list;
  host.commit(6999, "no equals sign");
  EXPECT_TRUE(host.noted(1, "Type a property and a value, like:"));
  // The entry's own field emptied: the entry goes.
  host.frame();
  host.commit(6000, "");
  ASSERT_EQ(studio_style_list(rule, list, sizeof list), 1);
  EXPECT_EQ(strstr(list, "BackgroundTransparency"), nullptr) << list;
}

TEST_F(Props, ADroppedAssetSetsAContentRowOnlyWhenItSuits) {
  Instance *img = host.make("ImageLabel", "Pic", world());
  const int k = SideHost::slot_of(img, "Image");
  ASSERT_GE(k, 0);
  select_inst(img);
  const float top = host.prop_row_top(img, k);
  host.frame();
  struct {
    const char *path;
    bool suits;
  } cases[] = {{"sounds/ding.ogg", false}, {"images/logo.png", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // The asset kinds are decided by the asset list's rules: a stand-in accepts nothing.
    const bool suits = c.suits && file_matches(c.path, "Image");
    host.notes.clear();
    snprintf(g_studio.assetDrag, sizeof g_studio.assetDrag, "%s", c.path);
    g_studio.assetDragging = 1, g_studio.assetDropped = 0;
    host.move(host.value_x(), top + 10);
    EXPECT_EQ(g_studio.assetDropped, 1);
    g_studio.assetDragging = 0;
    if (suits) {
      EXPECT_STREQ(img->prop_slots[k].text, c.path);
    } else {
      EXPECT_TRUE(host.noted(3, std::string(c.path) + " isn't the right kind of file for Image."));
    }
  }
}

// Text cut for a row never splits a character.
TEST(PropsText, EscapedTextIsCutOnCharacterBoundaries) {
  struct {
    const char *in;
    int size;
    const char *want;
  } cases[] = {
      {"a\nb", 16, "a\\nb"},
      {"abc", 5, "abc"},
      {"abcd", 5, "abc"},          // stops before holding size - 2 bytes
      {"ab\xc3\xa9z", 5, "ab"},    // the two-byte character would pass the limit
      {"a\xc3\xa9z", 5, "a\xc3\xa9"},
      {"a\nb", 4, "a"},            // the break's two characters do not fit
      {"", 4, ""},
  };
  for (const auto &c : cases) {
    char buf[64];
    escape_nl(c.in, buf, c.size);
    EXPECT_STREQ(buf, c.want) << c.in << " " << c.size;
  }
  char name[4];
  side_copy_utf8(name, sizeof name, "ab\xc3\xa9");
  EXPECT_STREQ(name, "ab");
}

TEST(PropsText, NumbersThatAreNotFiniteAreNoNumbers) {
  struct {
    const char *text;
    int ok;
    double v;
  } cases[] = {{"12", 1, 12}, {"  -3.5x", 1, -3.5}, {"1e3", 1, 1000}, {"x1", 0, 0}, {"", 0, 0},
               {"nan", 0, 0}, {"-nan", 0, 0}, {"inf", 0, 0},   {"Infinity", 0, 0}, {"1e999", 0, 0}};
  for (const auto &c : cases) {
    double v = 0;
    EXPECT_EQ(side_read_number(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
}

} // namespace
