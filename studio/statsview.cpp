// statsview.cpp - The Stats tab: the open game's counts ("This game") beside the live numbers of
// the running or last test ("While testing") and a graph of its frame rate over the last minute.
#include "link.h"
#include "assetfiles.h"

#include "instance.h"
#include "process.h"
#include "state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

// Counts the open game at most every two seconds into g_placeStats and draws the result beside the
// test link's live numbers and frame-rate history. draw_stats drives it all: it lets
// update_place_stats recount when due, then draws the rows, the live column and the graph. A
// recount walks the whole instance tree, rebuilds the shared script list and adds up the line
// counts, which g_lineCache remembers so that unchanged files are not read again.
PlaceStats g_placeStats;

namespace {

constexpr Color HEADER = {48, 140, 230, 255};
constexpr Color GRAPH_BOX = {28, 28, 30, 255};
constexpr Color GUIDE = {70, 70, 76, 255};
constexpr double kCountEvery = 2.0;
constexpr size_t kScriptFileMax = 64u << 20;

// Lines of each script file as last counted, by path: a recount reads only files whose stamp
// changed.
struct LineCount {
  PlatFileStamp stamp;
  int32_t lines;
  uint64_t seen; // the game folder's change count when the stamp was read
};
std::unordered_map<std::string, LineCount> g_lineCache;

// Tries the cheapest answer first: an unchanged change count needs no file access, an unchanged
// stamp needs no reading, and only then is the text loaded and counted.
int file_lines(const std::string &path, uint64_t count) {
  auto it = g_lineCache.find(path);
  // A count of 0 never matches, so the stamp is then checked on each call.
  if (count && it != g_lineCache.end() && it->second.seen == count) return it->second.lines;
  PlatFileStamp stamp;
  if (!plat_file_stamp(path.c_str(), &stamp)) return 0;
  if (it != g_lineCache.end() && plat_stamp_same(it->second.stamp, stamp)) {
    // Noting the new count lets the next recount take the first shortcut again.
    it->second.seen = count;
    return it->second.lines;
  }
  std::string text;
  // A failed load counts as 0 lines and is cached too, so it is tried again only when the stamp
  // differs.
  const int lines = link_load(path.c_str(), kScriptFileMax, &text) ? count_lines(text.data(), text.size()) : 0;
  // The stamp was taken before the text was read. A write in between leaves the older stamp here,
  // so the next stamp check sees a difference.
  g_lineCache[path] = LineCount{stamp, lines, count};
  return lines;
}

void count_place(const Instance *root) {
  PlaceStats &s = g_placeStats;
  inst_walk_from(const_cast<Instance *>(root), [&](Instance *p) {
    s.instances++;
    if (p->is_part) s.parts++;
    if (!strcmp(p->class_name, "Model")) s.models++;
    if (is_script(p)) s.scripts++;
    if (strstr(p->class_name, "Light")) s.lights++;
    if (!strcmp(p->class_name, "Sound")) s.sounds++;
  });
}

void stat_row(float x, float y, const char *label, const char *value) {
  ui_text(label, x, y, 14, UI_DIM);
  ui_text(value, x + 150, y, 14, UI_TEXT);
}

Color fps_color(int fps) {
  if (fps < 30) return UI_ERROR;
  if (fps < 55) return UI_WARN;
  return {90, 190, 90, 255};
}

void draw_graph(Rectangle r) {
  const StudioLink &k = g_link;
  // The graph starts 760 units in and stops 20 short of the edge, so a 920-unit panel would leave
  // it just 140. A line needs two samples.
  if (r.width <= 920 || k.nFpsHist < 2) return;
  const Rectangle box = {r.x + 760, r.y + 34, r.width - 760 - 20, std::min(r.height - 50, 150.0f)};
  DrawRectangleRec(box, GRAPH_BOX);
  ui_text("FPS, last minute", box.x, box.y - 20, 13, UI_DIM);
  const float top = 75;
  for (int guide : {30, 60}) {
    // The scale runs from 0 to 75. In a box 150 high the 60 guide lies 150 * 60 / 75 = 120 above
    // the bottom.
    const float gy = box.y + box.height - box.height * guide / top;
    DrawRectangleRec({box.x, gy, box.width, 1}, GUIDE);
    char label[8];
    snprintf(label, sizeof label, "%d", guide);
    ui_text(label, box.x + 4, gy - 14, 12, UI_DIM);
  }
  const float step = box.width / (LINK_FPS_HIST - 1);
  auto point = [&](int i) {
    const float v = std::clamp(k.fpsHist[i], 0.0f, top);
    // The newest sample sits at the right edge and older ones step left, so a short history fills
    // only the right part.
    return Vector2{box.x + box.width - (k.nFpsHist - 1 - i) * step, box.y + box.height - box.height * v / top};
  };
  for (int i = 1; i < k.nFpsHist; i++) DrawLineEx(point(i - 1), point(i), 2, HEADER);
}

void draw_live(Rectangle r) {
  const StudioLink &k = g_link;
  const float x = r.x + 380;
  float y = r.y + 10;
  ui_text("While testing", x, y, 15, HEADER);
  y += 22;
  // After a test its last numbers stay on show under "Last test:"; the prompt appears only while
  // there are none.
  if (!plat_running()) {
    if (!k.live.valid) {
      ui_text("Press Play to see how the game runs.", x, y, 14, UI_DIM);
      return;
    }
    ui_text("Last test:", x, y, 14, UI_DIM);
    y += 22;
  }
  char buf[64];
  snprintf(buf, sizeof buf, "%d", k.live.fps);
  ui_text(buf, x, y, 34, fps_color(k.live.fps));
  ui_text("FPS", x + ui_text_w(buf, 34) + 6, y + 16, 14, UI_DIM);
  y += 44;
  snprintf(buf, sizeof buf, "%.1f ms", k.live.frame);
  stat_row(x, y, "Frame", buf);
  snprintf(buf, sizeof buf, "%.1f ms", k.live.step);
  stat_row(x, y += 20, "Scripts + physics", buf);
  snprintf(buf, sizeof buf, "%.1f ms", k.live.draw);
  stat_row(x, y += 20, "Drawing", buf);
  // live.lua is in kilobytes, so one division gives megabytes.
  snprintf(buf, sizeof buf, "%.1f MB", k.live.lua / 1024.0);
  stat_row(x, y += 40, "Script memory", buf);
  snprintf(buf, sizeof buf, "%d / %d", k.live.instances, k.live.parts);
  stat_row(x, y += 20, "Objects / parts", buf);
  const int secs = link_int(std::max(0.0f, k.live.time));
  // 125 seconds show as 2:05; a negative time was raised to 0 above.
  snprintf(buf, sizeof buf, "%d:%02d", secs / 60, secs % 60);
  stat_row(x, y += 20, "Running for", buf);
}

} // namespace

// Counts line feeds, plus a last line that lacks one: "a\nb" and "a\nb\n" both give 2, empty text
// gives 0.
int count_lines(const char *text, size_t n) {
  int lines = 0;
  for (size_t i = 0; i < n; i++) lines += text[i] == '\n';
  if (n > 0 && text[n - 1] != '\n') lines++;
  return lines;
}

void update_place_stats() {
  PlaceStats &s = g_placeStats;
  const double now = GetTime();
  if (now < s.nextAt || !g_engine.game || !g_studio.gamedir[0]) return;
  s = PlaceStats{};
  // The reset above cleared nextAt as well, so it is set only afterwards.
  s.nextAt = now + kCountEvery;
  count_place(g_engine.game);
  // collect_scripts_in appends, so the count must go back to 0 first.
  g_problems.nScriptList = 0;
  collect_scripts_in(g_engine.game);
  const uint64_t count = game_files_count();
  for (int i = 0; i < g_problems.nScriptList; i++) {
    const int n = file_lines(std::string(g_studio.gamedir) + "/" + g_scriptList[i]->source, count);
    // n is compared with the room left before adding, so the sum stops at INT32_MAX instead of
    // overflowing.
    s.lines = n > INT32_MAX - s.lines ? INT32_MAX : s.lines + n;
  }
  // The asset list is made again when it is more than 3 s old or another game's.
  if (now - g_assets.assetsListedAt > 3 || strcmp(g_assets.listedFor, g_studio.gamedir) != 0) list_assets();
  s.assets = g_assets.nAssets;
  for (int i = 0; i < g_assets.nAssets; i++) s.assetBytes += g_assets.assets[i].size;
}

void draw_stats(Rectangle r) {
  update_place_stats();
  if (!g_studio.gamedir[0]) {
    tab_note(r.y, "Open a game to see its numbers.");
    return;
  }
  const PlaceStats &s = g_placeStats;
  const float x = r.x + 16;
  float y = r.y + 10;
  ui_text("This game", x, y, 15, HEADER);
  char buf[64];
  snprintf(buf, sizeof buf, "%d", s.parts);
  stat_row(x, y += 22, "Parts", buf);
  snprintf(buf, sizeof buf, "%d", s.models);
  stat_row(x, y += 20, "Models", buf);
  snprintf(buf, sizeof buf, "%d  (%d lines)", s.scripts, s.lines);
  stat_row(x, y += 20, "Scripts", buf);
  snprintf(buf, sizeof buf, "%d / %d", s.lights, s.sounds);
  stat_row(x, y += 20, "Lights / Sounds", buf);
  snprintf(buf, sizeof buf, "%d", s.instances);
  stat_row(x, y += 20, "Objects in all", buf);
  snprintf(buf, sizeof buf, "%d, %.1f MB", s.assets, (double)s.assetBytes / 1048576);
  stat_row(x, y += 20, "Files (assets)", buf);
  draw_live(r);
  draw_graph(r);
}
