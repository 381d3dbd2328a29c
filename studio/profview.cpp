// profview.cpp - The Profiler tab: how a frame of the tested game splits into scripts, physics,
// drawing and the rest, and which scripts and lines took the most script time.
#include "link.h"

#include "console.h"
#include "process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr Color HEADER = {48, 140, 230, 255};
constexpr Color PARTS[4] = {{230, 150, 60, 255}, {90, 160, 230, 255}, {120, 190, 110, 255}, {110, 110, 118, 255}};
constexpr const char *PART_NAMES[4] = {"Scripts", "Physics", "Drawing", "Everything else"};
constexpr Color TRACK = {28, 28, 30, 255};
constexpr float ROW = 22;

// The name cut from the end, with "...", until it fits width at size 14.
std::string fit(const char *name, float width) {
  std::string s = name;
  if (ui_text_w(s.c_str(), 14) <= width) return s;
  // Each pass drops one byte, then the trailing continuation bytes, then a lead byte left at the
  // end, so no half character stays before the dots: "aé" (61 C3 A9) loses A9, then C3, and leaves
  // "a".
  while (!s.empty()) {
    s.pop_back();
    while (!s.empty() && ((unsigned char)s.back() & 0xC0) == 0x80) s.pop_back();
    if (!s.empty() && ((unsigned char)s.back() & 0xC0) == 0xC0) s.pop_back();
    if (ui_text_w((s + "...").c_str(), 14) <= width) break;
  }
  // When not even one character fits beside the dots, the loop ends with an empty string and the
  // result is just "...".
  return s + "...";
}

void draw_frame_split(Rectangle r, float w) {
  const StudioLink &k = g_link;
  const int testing = plat_running();
  float x = r.x + 16, y = r.y + 10;
  const char *head = testing ? "Each frame" : "Each frame (last test)";
  ui_text(head, x, y, 15, HEADER);
  char line[80];
  snprintf(line, sizeof line, "%.1f ms  (%d FPS)", k.live.frame, k.live.fps);
  ui_text(line, x + ui_text_w(head, 15) + 10, y + 1, 14, UI_DIM);
  // The order must match PARTS and PART_NAMES, which are read with the same index.
  float parts[4] = {k.profScriptMs, k.profPhysMs, k.live.draw, 0};
  // The remainder of the frame: 16 ms with 3 of scripts, 2 of physics and 5 of drawing leaves 6.
  // It stops at 0 when the three measured parts add up to more than the frame.
  parts[3] = std::max(0.0f, k.live.frame - parts[0] - parts[1] - parts[2]);
  float sum = 0;
  for (float p : parts) sum += std::max(0.0f, p);
  y += 26;
  // Before there are any numbers the sum is 0; the bar is then left out, which also avoids
  // dividing by zero.
  if (sum > 0) {
    const float len = std::min(w - 50, 320.0f);
    float bx = x;
    for (int i = 0; i < 4; i++) {
      // Rounded up, so a tiny part still shows and the bar has no gap at its end. The parts can
      // then add up to more than len, so both the drawn width and bx are held at x + len.
      const float part = std::ceil(len * std::max(0.0f, parts[i]) / sum);
      DrawRectangleRec({bx, y, std::min(part, x + len - bx), 16}, PARTS[i]);
      bx = std::min(bx + part, x + len);
    }
  }
  y += 24;
  const float value_x = x + std::min(w - 120, 170.0f) + 16;
  for (int i = 0; i < 4; i++, y += 19) {
    DrawRectangleRec({x, y + 2, 10, 10}, PARTS[i]);
    ui_text(PART_NAMES[i], x + 16, y, 14, UI_TEXT);
    char ms[40];
    snprintf(ms, sizeof ms, "%.2f ms", parts[i]);
    ui_text(ms, value_x, y, 14, UI_TEXT);
  }
  // 17 ms, not 16.7: a frame of 16.9 ms still comes from a 60 FPS display's timing.
  ui_text(k.live.frame > 17 ? "Over 16.7 ms a frame means under 60 FPS." : "Under 16.7 ms a frame: 60 FPS or more.", x,
          y + 4, 12, UI_DIM);
}

void draw_busiest(Rectangle r, float left, float right) {
  const StudioLink &k = g_link;
  const float w = right - left, y0 = r.y + 10;
  ui_text("Busiest scripts", left, y0, 15, HEADER);
  const bool wide = w > 520;
  if (wide) ui_text("(click one to open it at its busiest line)", left + ui_text_w("Busiest scripts", 15) + 10, y0 + 1, 14, UI_DIM);
  if (k.nProfScript == 0) {
    ui_text("No script code ran.", left, y0 + 26, 14, UI_DIM);
    return;
  }
  const float share_x = left + std::min(w * 0.4f, 300.0f), bar_w = std::min(w * 0.18f, 140.0f);
  // Measured from a sample text rather than from each row, so the line column stays in one place
  // while the numbers change.
  const float share_text_w = ui_text_w(wide ? "100%  (~000.00 ms)" : "100%", 14);
  const float line_x = share_x + bar_w + 8 + share_text_w + 14;
  const float hy = y0 + 24;
  ui_text("Script", left, hy, 13, UI_DIM);
  ui_text(wide ? "Share of script time" : "Share", share_x, hy, 13, UI_DIM);
  ui_text(wide ? "Busiest line" : "Line", line_x, hy, 13, UI_DIM);
  const Rectangle list = {left, hy + 20, w, r.y + r.height - hy - 20};
  const float scroll = tab_scroll(TAB_PROFILER, list, k.nProfScript * ROW);
  ui_begin_scissor(list);
  for (int i = 0; i < k.nProfScript; i++) {
    const float y = list.y - scroll + i * ROW;
    // Rows wholly outside the list are neither drawn nor tested for a click; the scissor trims
    // those partly inside.
    if (y + ROW <= list.y || y >= list.y + list.height) continue;
    const ProfileScript &ps = k.profScript[i];
    // Entries whose name starts with "(" are shown dimmed, without a line number, and can't be
    // clicked.
    const bool special = ps.script[0] == '(';
    const Rectangle row = {left - 4, y, w + 4, ROW};
    const bool over = !special && !g_studio.mouseTaken && hovered(row);
    if (over) DrawRectangleRec(row, UI_HOVER);
    ui_text(fit(ps.script, share_x - left - 10).c_str(), left, y + 4, 14, special ? UI_DIM : UI_TEXT);
    // 250 of 1000 samples give 0.25, shown as 25%; with 4 ms of script time a frame that is about
    // 1.00 ms. No samples give 0 instead of a division by zero.
    const double share = k.profSamples > 0 ? std::clamp((double)ps.total / (double)k.profSamples, 0.0, 1.0) : 0.0;
    DrawRectangleRec({share_x, y + 7, bar_w, 8}, TRACK);
    DrawRectangleRec({share_x, y + 7, (float)(bar_w * share), 8}, PARTS[0]);
    char text[64];
    if (wide) snprintf(text, sizeof text, "%d%%  (~%.2f ms)", (int)std::lround(share * 100), share * k.profScriptMs);
    else snprintf(text, sizeof text, "%d%%", (int)std::lround(share * 100));
    ui_text(text, share_x + bar_w + 8, y + 4, 14, UI_TEXT);
    if (special) continue;
    char line[32];
    snprintf(line, sizeof line, "line %d", ps.line);
    ui_text(line, line_x, y + 4, 14, UI_TEXT);
    if (over && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
      // Claimed before the script is looked up, so the click counts as used even when no script
      // has that name.
      g_studio.mouseTaken = 1;
      Instance *script = script_by_fullname(ps.script);
      if (script) {
        open_script_at(script, std::max(ps.line, 1));
      } else {
        char msg[240];
        snprintf(msg, sizeof msg, "Couldn't find the script %s.", ps.script);
        con_add(CON_INFO, msg);
      }
    }
  }
  EndScissorMode();
}

} // namespace

// Both reads happen at most every half second and only while a test runs; afterwards the last
// numbers stay on view. The notes for no open game and for no profile yet come before any drawing
// that needs the data.
void draw_profiler(Rectangle r) {
  StudioLink &k = g_link;
  if (plat_running()) {
    const double now = GetTime();
    if (now >= g_studio.statsReadAt) {
      g_studio.statsReadAt = now + 0.5;
      read_live_stats();
    }
    if (now >= k.profReadAt) {
      k.profReadAt = now + 0.5;
      link_read_profile();
    }
  }
  if (!g_studio.gamedir[0]) {
    tab_note(r.y, "Open a game to profile it.");
    return;
  }
  if (!k.profOk) {
    tab_note(r.y, "Press Play: while you test, this shows what takes the time in each frame, and which scripts and lines "
                  "are busiest.");
    return;
  }
  // The split takes 42% of the width, up to 380: a tab 800 wide gives it 336, one 1000 wide gives
  // it 380. The script list gets the rest.
  const float left_w = std::min(r.width * 0.42f, 380.0f);
  draw_frame_split(r, left_w);
  draw_busiest(r, r.x + left_w, r.x + r.width - 12);
}
