// test_styles.cpp - Style sheets: the selector parser and matcher on plain records, then the
// style pass in a started engine: styled values left out of the world file and styled again
// after a reload, explicit values held, copies, values run with a game script's rights, and a
// tag change restyling one object only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalog.h"
#include "console.h"
#include "instance.h"
#include "props.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "styles.h"
#include "writer.h"

#ifndef VEK_RUNTIME_DIR
#define VEK_RUNTIME_DIR "runtime"
#endif

namespace {

// ---- Selectors ----

// Each row: the text, whether it parses, and for a parsed one the number of alternatives and
// the first one's compounds and specificity (ids, tags, classes); for a refused one a piece of
// the reason.
TEST(StyleSelectors, ParseTable) {
  struct Case {
    const char *text;
    int ok;
    size_t alts, parts;
    int ids, tags, classes;
    const char *why;
  };
  const Case cases[] = {
      {"TextButton", 1, 1, 1, 0, 0, 1, ""},
      {"GuiObject", 1, 1, 1, 0, 0, 1, ""}, // a base class of the catalog
      {"#Play", 1, 1, 1, 1, 0, 0, ""},
      {".primary", 1, 1, 1, 0, 1, 0, ""},
      {"TextButton.primary.big#Go", 1, 1, 1, 1, 2, 1, ""},
      {"#Go.primary", 1, 1, 1, 1, 1, 0, ""},
      {"Frame > TextButton", 1, 1, 2, 0, 0, 2, ""},
      {"Frame>TextButton", 1, 1, 2, 0, 0, 2, ""},
      {"  ScreenGui   Frame  .x  ", 1, 1, 3, 0, 1, 2, ""},
      {"TextLabel, #Quit ,.a", 1, 3, 1, 0, 0, 1, ""},
      {".my-tag #name_2", 1, 1, 2, 1, 1, 0, ""},
      {"", 1, 0, 0, 0, 0, 0, ""},    // blank: matches nothing, no fault
      {"   ", 1, 0, 0, 0, 0, 0, ""},
      {"Buton", 0, 0, 0, 0, 0, 0, "Buton is not a class"},
      {"TextButton >", 0, 0, 0, 0, 0, 0, "expected at the end"},
      {"> TextButton", 0, 0, 0, 0, 0, 0, "expected at '>'"},
      {"TextButton,", 0, 0, 0, 0, 0, 0, "after ','"},
      {"A,,B", 0, 0, 0, 0, 0, 0, "is not a class"},
      {"TextButton,,Frame", 0, 0, 0, 0, 0, 0, "after ','"},
      {"#", 0, 0, 0, 0, 0, 0, "after '#'"},
      {"Frame.", 0, 0, 0, 0, 0, 0, "after '.'"},
      {"#a#b", 0, 0, 0, 0, 0, 0, "only one #Name"},
      {"Frame + TextButton", 0, 0, 0, 0, 0, 0, "expected at '+'"},
      {"Frame:hover", 0, 0, 0, 0, 0, 0, "expected at ':'"},
      {"9Frame", 0, 0, 0, 0, 0, 0, "expected at '9'"},
  };
  for (const Case &c : cases) {
    StyleSelector sel;
    std::string err;
    int ok = style_parse(c.text, &sel, &err);
    EXPECT_EQ(ok, c.ok) << c.text << ": " << err;
    if (!c.ok) {
      EXPECT_NE(err.find(c.why), std::string::npos) << c.text << ": " << err;
      EXPECT_TRUE(sel.alternatives.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(sel.alternatives.size(), c.alts) << c.text;
    if (!c.alts) continue;
    const StyleComplex &first = sel.alternatives[0];
    EXPECT_EQ(first.parts.size(), c.parts) << c.text;
    EXPECT_EQ(first.combinators.size() + 1, first.parts.size()) << c.text;
    EXPECT_EQ(first.ids, c.ids) << c.text;
    EXPECT_EQ(first.tags, c.tags) << c.text;
    EXPECT_EQ(first.classes, c.classes) << c.text;
  }
}

// Plain records linked by parent pointers: ScreenGui s > Frame a > Frame b > Frame c >
// TextLabel t (tagged x), and ScrollingFrame f under s holding TextButton u.
struct Tree {
  Instance s{}, a{}, b{}, c{}, t{}, f{}, u{};
  std::map<const Instance *, std::set<std::string>> tags;
  Tree() {
    auto set = [](Instance &i, const char *cls, const char *name, Instance *parent) {
      i.class_name = class_info(cls)->name;
      strcpy(i.name, name);
      i.parent = parent;
    };
    set(s, "ScreenGui", "s", nullptr);
    set(a, "Frame", "a", &s);
    set(b, "Frame", "b", &a);
    set(c, "Frame", "c", &b);
    set(t, "TextLabel", "t", &c);
    set(f, "ScrollingFrame", "f", &s);
    set(u, "TextButton", "u", &f);
    tags[&t] = {"x"};
    tags[&u] = {"x", "y"};
  }
  static bool has_tag(const Instance *inst, const std::string &tag, void *ctx) {
    const Tree *tree = static_cast<const Tree *>(ctx);
    auto it = tree->tags.find(inst);
    return it != tree->tags.end() && it->second.count(tag);
  }
  // The names of the records the selector matches, in record order.
  std::string matching(const char *text) {
    StyleSelector sel;
    std::string err;
    if (!style_parse(text, &sel, &err)) return "refused: " + err;
    std::string out;
    for (Instance *i : {&s, &a, &b, &c, &t, &f, &u}) {
      bool any = false;
      for (const StyleComplex &cx : sel.alternatives) any = any || style_match(cx, i, has_tag, this);
      if (any) out += std::string(out.empty() ? "" : " ") + i->name;
    }
    return out;
  }
};

// The expected names follow the tree above by hand. A descendant step tries every ancestor:
// "#c Frame TextLabel" needs a Frame between c and t, and there is none, though Frames a, b and
// c all lie above t; "#b Frame TextLabel" finds c.
TEST(StyleSelectors, MatchTable) {
  Tree tree;
  const struct {
    const char *sel, *want;
  } cases[] = {
      {"Frame", "a b c"}, // a ScrollingFrame derives from GuiObject, not from Frame
      {"GuiObject", "a b c t f u"},
      {"LayerCollector", "s"},
      {"GuiButton", "u"},
      {".x", "t u"},
      {".x.y", "u"},
      {"TextLabel.y", ""},
      {"#s > #a", "a"},
      {"#a > Frame TextLabel", "t"},
      {"#a > #c TextLabel", ""},
      {"#s Frame > Frame > TextLabel", "t"},
      {"Frame > Frame > Frame > TextLabel", "t"},
      {"Frame > Frame > Frame > Frame > TextLabel", ""},
      {"#b Frame TextLabel", "t"},
      {"#c Frame TextLabel", ""},
      {"ScrollingFrame .x", "u"},
      {"ScrollingFrame > TextLabel", ""},
      {"ScreenGui .x, #b", "b t u"},
      {"#b #b", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(tree.matching(c.sel), c.want) << c.sel;
}

// A selector joins at most 64 compounds: matching recurses once per compound.
TEST(StyleSelectors, AtMost64Compounds) {
  std::string text = ".t";
  for (int i = 1; i < 64; i++) text += " .t";
  StyleSelector sel;
  std::string err;
  EXPECT_EQ(style_parse(text.c_str(), &sel, &err), 1) << err;
  text += " .t";
  EXPECT_EQ(style_parse(text.c_str(), &sel, &err), 0);
  EXPECT_EQ(err, "a selector joins at most 64 compounds");
}

// Descendant steps that could each land on any of 40 ancestors: "#none" and twelve Frames before
// a TextLabel at the end of a chain of 40 Frames would be C(39, 12) (about 3.9e9) tries if each
// step tried every ancestor afresh; past a few thousand tries the match remembers what failed, so
// the answer, no match (no ancestor is named none), comes at once. The ctest time-out catches a
// regression.
TEST(StyleSelectors, ManyDescendantStepsOnADeepChainEndQuickly) {
  std::vector<Instance> chain(41);
  for (size_t i = 0; i < chain.size(); i++) {
    chain[i].class_name = class_info(i + 1 < chain.size() ? "Frame" : "TextLabel")->name;
    snprintf(chain[i].name, sizeof chain[i].name, "f%zu", i);
    chain[i].parent = i ? &chain[i - 1] : nullptr;
  }
  std::string text = "#none";
  for (int i = 0; i < 12; i++) text += " Frame";
  StyleSelector sel;
  std::string err;
  ASSERT_EQ(style_parse((text + " TextLabel").c_str(), &sel, &err), 1) << err;
  auto no_tags = [](const Instance *, const std::string &, void *) { return false; };
  EXPECT_FALSE(style_match(sel.alternatives[0], &chain.back(), no_tags, nullptr));
  ASSERT_EQ(style_parse(("#f0" + text.substr(5) + " TextLabel").c_str(), &sel, &err), 1) << err;
  EXPECT_TRUE(style_match(sel.alternatives[0], &chain.back(), no_tags, nullptr));
}

// ---- The pass in a started engine ----

std::vector<std::string> *g_lines = nullptr;
void keep_line(int level, const char *text) {
  if (g_lines && level == CON_WARN) g_lines->emplace_back(text);
}

// A game whose Screens hold G (ScreenGui) with a link to Sheet, whose rule Frames sets
// BackgroundTransparency 0.5 and ZIndex 3 on Frames; F and E are Frames below G, and D is a
// Frame in Screens outside G.
const char *kWorld = R"({"format": "vek-world", "version": 1, "Screens": [
  {"ClassName": "ScreenGui", "Name": "G", "Children": [
    {"ClassName": "StyleLink", "Name": "Link", "Props": {"StyleSheet": {"Ref": 1}}},
    {"ClassName": "StyleSheet", "Name": "Sheet", "Id": 1, "Children": [
      {"ClassName": "StyleRule", "Name": "Frames",
       "Props": {"Selector": "Frame", "PropertiesJson": "{\"BackgroundTransparency\":\"0.5\",\"ZIndex\":\"3\"}"}}]},
    {"ClassName": "Frame", "Name": "F"},
    {"ClassName": "Frame", "Name": "E"}]},
  {"ClassName": "Frame", "Name": "D"}]})";

struct StylesEngine : ::testing::Test, ScratchGame {
  std::vector<std::string> warnings;
  void SetUp() override {
    make("vek_styles_test_");
    scratch_write(game + "/World.json", kWorld);
    ASSERT_EQ(engine_init(game.c_str(), VEK_RUNTIME_DIR), 1);
    g_lines = &warnings;
    g_con_hook = keep_line;
  }
  void TearDown() override {
    g_con_hook = nullptr;
    g_lines = nullptr;
    engine_shutdown();
    unsetenv("VEK_SCRIPT_BUDGET");
    remove();
  }
  static Instance *find(const char *path) {
    Instance *at = engine_service("Screens");
    std::string p = path;
    size_t from = 0;
    while (at && from <= p.size()) {
      size_t dot = p.find('.', from);
      std::string part = p.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
      at = inst_find_child(at, part.c_str());
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
    return at;
  }
  static const PropSlot *slot(const char *path, const char *prop) { return prop_get(find(path), prop_id(prop)); }
  static double num(const char *path, const char *prop) { return slot(path, prop)->v[0]; }
  static int flags(const char *path, const char *prop) { return slot(path, prop)->flags; }
  static void cmd(const std::string &code) {
    ASSERT_EQ(engine_command(("local G = game:GetService('Screens').G " + code).c_str()), 1) << code;
  }
};

TEST_F(StylesEngine, StyledValuesAreLeftOutOfTheWorldAndStyledAgainAfterAReload) {
  styles_apply();
  EXPECT_EQ(num("G.F", "BackgroundTransparency"), 0.5);
  EXPECT_EQ(num("G.F", "ZIndex"), 3);
  EXPECT_EQ(flags("G.F", "BackgroundTransparency"), PROP_STYLED);
  EXPECT_EQ(num("D", "BackgroundTransparency"), 0) << "D is not below the link's parent";

  // E set on purpose to the default: the rule is held off, and the file must say so.
  cmd("G.E.BackgroundTransparency = 0");
  styles_apply();
  EXPECT_EQ(num("G.E", "BackgroundTransparency"), 0);
  EXPECT_EQ(flags("G.E", "BackgroundTransparency"), PROP_EXPLICIT | PROP_HELD);
  EXPECT_EQ(num("G.E", "ZIndex"), 3) << "its other styled properties stay styled";

  char *text = engine_world_json();
  ASSERT_NE(text, nullptr);
  std::string world = text;
  free(text);
  EXPECT_EQ(world.find("\"ZIndex\""), std::string::npos) << world;
  EXPECT_EQ(world.find("\"BackgroundTransparency\": 0.5"), std::string::npos) << world;
  EXPECT_NE(world.find("\"BackgroundTransparency\": 0"), std::string::npos) << "E's held value is saved";

  ASSERT_EQ(engine_load_world_json(world.c_str()), 1);
  EXPECT_EQ(num("G.F", "BackgroundTransparency"), 0) << "reloaded, before the pass: the default";
  EXPECT_EQ(flags("G.F", "BackgroundTransparency"), 0) << "not explicit: the style may set it";
  styles_apply();
  EXPECT_EQ(num("G.F", "BackgroundTransparency"), 0.5);
  EXPECT_EQ(num("G.E", "BackgroundTransparency"), 0) << "still held off after the reload";
  EXPECT_TRUE(flags("G.E", "BackgroundTransparency") & PROP_EXPLICIT);
  EXPECT_TRUE(warnings.empty()) << warnings[0];
}

// A copy of a styled object starts from the defaults: below the link it is styled by the next
// pass, elsewhere it keeps the defaults, as a reload would leave it.
TEST_F(StylesEngine, CopiesAreStyledWhereTheyLand) {
  styles_apply();
  cmd("local a = G.F:Clone() a.Name = 'In' a.Parent = G "
      "local b = G.F:Clone() b.Name = 'Out' b.Parent = G.Parent");
  EXPECT_EQ(num("G.In", "BackgroundTransparency"), 0);
  EXPECT_EQ(num("Out", "BackgroundTransparency"), 0);
  styles_apply();
  EXPECT_EQ(num("G.In", "BackgroundTransparency"), 0.5);
  EXPECT_EQ(flags("G.In", "BackgroundTransparency"), PROP_STYLED);
  EXPECT_EQ(num("Out", "BackgroundTransparency"), 0);
  EXPECT_EQ(flags("Out", "BackgroundTransparency"), 0);
}

// A value runs with a game script's rights and time budget: what a game can't reach is refused,
// a value that never ends is stopped; each is one warning, and the pass goes on.
TEST_F(StylesEngine, ValuesRunWithAGameScriptsRights) {
  engine_shutdown();
  setenv("VEK_SCRIPT_BUDGET", "0.2", 1);
  ASSERT_EQ(engine_init(game.c_str(), VEK_RUNTIME_DIR), 1);
  cmd("G.Sheet.Frames.PropertiesJson = [[{\"BackgroundTransparency\":\"os.execute('true') or 0.5\","
      "\"ZIndex\":\"(function() while true do end end)()\",\"Rotation\":\"io.open('x') and 1\","
      "\"LayoutOrder\":\"7\"}]]");
  styles_apply();
  ASSERT_EQ(warnings.size(), 3u);
  std::string all = warnings[0] + "\n" + warnings[1] + "\n" + warnings[2];
  EXPECT_NE(all.find("os.execute is not available to game scripts"), std::string::npos) << all;
  EXPECT_NE(all.find("io.open is not available to game scripts"), std::string::npos) << all;
  EXPECT_NE(all.find("script stopped"), std::string::npos) << all;
  EXPECT_EQ(num("G.F", "BackgroundTransparency"), 0);
  EXPECT_EQ(num("G.F", "ZIndex"), 1) << "the class default";
  EXPECT_EQ(num("G.F", "LayoutOrder"), 7) << "the good entry applies";
  styles_apply();
  EXPECT_EQ(warnings.size(), 3u) << "evaluated once per change of the rule";
}

// A tag change restyles that object alone; the untouched objects are not visited again.
TEST_F(StylesEngine, ATagChangeRestylesThatObjectOnly) {
  cmd("G.Sheet.Frames.Selector = '.hot' "
      "for i = 1, 50 do local f = Instance.new('Frame') f.Name = 'N' .. i f.Parent = G end");
  styles_apply();
  long before = styles_stats().visited, full = styles_stats().full_passes;
  cmd("G.N7:AddTag('hot')");
  styles_apply();
  EXPECT_EQ(styles_stats().visited - before, 1);
  EXPECT_EQ(styles_stats().full_passes, full);
  EXPECT_EQ(num("G.N7", "BackgroundTransparency"), 0.5);
  styles_apply();
  EXPECT_EQ(styles_stats().visited - before, 1) << "nothing changed: nothing visited";
}

// Selectors may name what lies above the link's parent: a tag added there, or a move under a
// tagged folder, restyles what is below the root by the next pass.
TEST_F(StylesEngine, ChangesAboveTheLinksParentRestyleBelowIt) {
  cmd("G.Sheet.Frames.Selector = '.deck Frame'");
  styles_apply();
  EXPECT_EQ(num("G.F", "BackgroundTransparency"), 0);
  cmd("game:GetService('Screens'):AddTag('deck')");
  styles_apply();
  EXPECT_EQ(num("G.F", "BackgroundTransparency"), 0.5) << "tagged above the root";
  cmd("game:GetService('Screens'):RemoveTag('deck')");
  styles_apply();
  EXPECT_EQ(num("G.F", "BackgroundTransparency"), 0);
  EXPECT_EQ(flags("G.F", "BackgroundTransparency"), 0) << "back to the default, not explicit";
  cmd("local box = Instance.new('Folder') box.Name = 'Box' box:AddTag('deck') box.Parent = G.Parent "
      "G.Parent = box");
  styles_apply();
  EXPECT_EQ(num("Box.G.F", "BackgroundTransparency"), 0.5) << "the root moved under a tagged folder";
  EXPECT_TRUE(warnings.empty()) << warnings[0];
}

} // namespace
