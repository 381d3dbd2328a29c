// styles_bench.cpp - The style pass over a GUI of 2,000 objects under a sheet of 50 rules, in a
// started engine (no window: the pass runs before layout and needs none).
//
// The GUI: a ScreenGui holding 40 panels (Frames, every fourth tagged "card"), each with 49
// objects: 20 TextButtons (every fifth tagged "primary", every seventh "danger"), 15 TextLabels,
// 10 ImageLabels and a Frame "Row" holding 3 TextButtons, named uniquely ("P3B7" ...). The 50
// rules mix what games write: class selectors, tags, compounds, ids, child and descendant
// combinators and lists, each setting two properties.
//
// Goals: styling from scratch within 2 ms; a single tag change within 0.2 ms.
//   BM_StyleFromScratch        every object matched and written again (a rule's Priority changed)
//   BM_StyleFromScratchValues  the same with all 50 rules parsed and their 100 values evaluated again
//   BM_StyleTagChange          one button's tag added or removed, the pass that follows
//   BM_StyleIdle               a frame's pass when nothing changed (the links and rules compared)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bridge.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "styles.h"

namespace {

const char *kBuild = R"lua(
local g = Instance.new('ScreenGui') g.Name = 'G'
local sheet = Instance.new('StyleSheet', g) sheet.Name = 'Sheet'
local link = Instance.new('StyleLink', g) link.StyleSheet = sheet
for p = 1, 40 do
  local panel = Instance.new('Frame') panel.Name = 'P' .. p
  if p % 4 == 0 then panel:AddTag('card') end
  for b = 1, 20 do
    local o = Instance.new('TextButton', panel) o.Name = 'P' .. p .. 'B' .. b
    if b % 5 == 0 then o:AddTag('primary') end
    if b % 7 == 0 then o:AddTag('danger') end
  end
  for l = 1, 15 do Instance.new('TextLabel', panel).Name = 'P' .. p .. 'L' .. l end
  for i = 1, 10 do Instance.new('ImageLabel', panel).Name = 'P' .. p .. 'I' .. i end
  local row = Instance.new('Frame', panel) row.Name = 'Row'
  for b = 1, 3 do Instance.new('TextButton', row).Name = 'P' .. p .. 'R' .. b end
  panel.Parent = g
end
local selectors = {
  'TextButton', 'TextLabel', 'ImageLabel', 'Frame', 'GuiObject', 'GuiButton', '.primary', '.danger', '.card',
  'TextButton.primary', 'TextButton.danger', '.primary.danger', '#P1B1', '#P2L3', '#P40I10', '#Row',
  'Frame > TextButton', 'Frame TextLabel', '.card TextButton', '.card > .primary', '#Row > TextButton',
  'Frame Frame TextButton', 'ScreenGui > Frame', 'ScreenGui Frame > ImageLabel', '.card #Row TextButton',
  'TextLabel, ImageLabel', '#P3B3, #P4B4, .danger', 'GuiButton.primary', 'Frame.card > TextLabel',
  'Frame.card TextButton.danger',
}
local props = {
  '"BackgroundColor3":"Color3.fromRGB(%d, 40, 60)","BorderSizePixel":"%d"',
  '"BackgroundTransparency":"0.%d","ZIndex":"%d"',
  '"LayoutOrder":"%d","Rotation":"%d"',
}
for i = 1, 50 do
  local r = Instance.new('StyleRule')
  r.Name = 'R' .. i
  r.Selector = selectors[(i - 1) % #selectors + 1]
  r.Priority = i % 3
  r.PropertiesJson = '{' .. string.format(props[i % 3 + 1], i, i % 5) .. '}'
  r.Parent = sheet
end
g.Parent = game:GetService('Screens')
)lua";

struct World {
  char dir[64] = "/tmp/vek_styles_bench_XXXXXX";
  bool ok = false;
  World() {
    if (!mkdtemp(dir)) return;
    std::string world = std::string(dir) + "/World.json";
    FILE *f = fopen(world.c_str(), "w");
    if (!f) return;
    fputs("{\"format\": \"vek-world\", \"version\": 1}", f);
    fclose(f);
    ok = engine_init(dir, VEK_RUNTIME_DIR) && engine_command(kBuild);
    if (ok) styles_apply();
  }
  ~World() {
    engine_shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static Instance *gui() { return inst_find_child(engine_service("Screens"), "G"); }
  static Instance *rule(int i) {
    return inst_find_child(inst_find_child(gui(), "Sheet"), ("R" + std::to_string(i)).c_str());
  }
};

int count_objects(Instance *g) {
  int n = 0;
  inst_walk_below(g, [&](Instance *c) {
    n += inst_isa(c, "GuiObject");
    return 1;
  });
  return n;
}

void BM_StyleFromScratch(benchmark::State &state) {
  World w;
  if (!w.ok) return state.SkipWithError("the engine did not start");
  PropSlot *priority = prop_edit(World::rule(1), prop_id("Priority"));
  long visited = styles_stats().visited;
  for (auto _ : state) {
    priority->v[0] = priority->v[0] == 1 ? 2 : 1; // a rule's order changed: everything again
    styles_apply();
  }
  state.counters["objects"] = count_objects(World::gui());
  state.counters["styled_per_pass"] =
      static_cast<double>(styles_stats().visited - visited) / static_cast<double>(state.iterations());
}

void BM_StyleFromScratchValues(benchmark::State &state) {
  World w;
  if (!w.ok) return state.SkipWithError("the engine did not start");
  long evaluations = styles_stats().evaluations;
  for (auto _ : state) {
    // Every selector and entry text changes (a trailing space comes and goes): every rule is
    // parsed and evaluated again, then everything is styled.
    for (int i = 1; i <= 50; i++) {
      Instance *r = World::rule(i);
      for (const char *prop : {"Selector", "PropertiesJson"}) {
        int id = prop_id(prop);
        std::string text = P_str(r, id);
        text = !text.empty() && text.back() == ' ' ? text.substr(0, text.size() - 1) : text + " ";
        prop_set_string(r, prop_slot(r, id), text.c_str());
      }
    }
    styles_apply();
  }
  state.counters["evaluations_per_pass"] =
      static_cast<double>(styles_stats().evaluations - evaluations) / static_cast<double>(state.iterations());
}

void BM_StyleTagChange(benchmark::State &state) {
  World w;
  if (!w.ok) return state.SkipWithError("the engine did not start");
  lua_State *L = engine_state();
  Instance *button = inst_find_child(inst_find_child(World::gui(), "P9"), "P9B3");
  if (!button) return state.SkipWithError("the GUI was not built");
  long visited = styles_stats().visited;
  bool on = false;
  for (auto _ : state) {
    // The runtime's own AddTag or RemoveTag, called as a script calls it.
    state.PauseTiming();
    on = !on;
    inst_push(L, button);
    lua_getfield(L, -1, on ? "AddTag" : "RemoveTag");
    lua_insert(L, -2);
    lua_pushliteral(L, "primary");
    lua_call(L, 2, 0);
    state.ResumeTiming();
    styles_apply();
  }
  state.counters["styled_per_pass"] =
      static_cast<double>(styles_stats().visited - visited) / static_cast<double>(state.iterations());
}

void BM_StyleIdle(benchmark::State &state) {
  World w;
  if (!w.ok) return state.SkipWithError("the engine did not start");
  long visited = styles_stats().visited;
  for (auto _ : state) styles_apply();
  if (styles_stats().visited != visited) state.SkipWithError("an idle pass styled objects");
}

BENCHMARK(BM_StyleFromScratch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StyleFromScratchValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleTagChange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
