// hud_notices.cpp - The heads-up display's messages to the player: the stack of timed notices
// scripts post with notify, the disconnect screen, and the permission and web-page prompts.
#include "hud.h"

#include "api_interface.h"
#include "assets.h"
#include "gui.h"
#include "netaddr.h"
#include "state.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFontRegular = 3; // SourceSans
constexpr int kFontBold = 4;    // SourceSansBold
// Capacity of the stack. When it is full, hud_draw_notices drops the oldest notice to let a new
// one in.
constexpr int kMaxToasts = 6;

constexpr Color kText = {245, 245, 245, 255};
constexpr Color kGrey = {130, 130, 130, 255};
constexpr Color kLightGrey = {210, 210, 210, 255};
constexpr Color kPanel = {32, 32, 36, 255};
constexpr Color kGold = {255, 214, 110, 255};
constexpr Color kGreen = {60, 132, 80, 255};
constexpr Color kDark = {64, 64, 72, 255};
constexpr Color kLink = {140, 190, 255, 255};

// The permissions the prompt can ask for, in the order it shows them (the engine's bits).
struct PermRow {
  int32_t bit;
  const char *title;
  const char *description;
};
constexpr PermRow kRows[] = {
    {2, "Use the internet", "Talk to websites. They can see your IP address."},
    {4, "Open web pages and copy text", "You're still asked before each page opens."},
    {8, "Play online with other players", "Players you play with can see your IP address."},
    {16, "Connect directly to other computers",
     "Others can see your IP address. Never this PC; on your network, game ports only."},
};

// A shown notice and the clock time it was taken at.
struct Toast {
  // A private copy whose title and text are terminated and trimmed on arrival, so later code can
  // treat both as C strings.
  EngineNotice notice;
  double taken;
};
// Oldest first; only the first ntoasts entries hold anything.
Toast toasts[kMaxToasts];
int ntoasts = 0;

// Drops a character the engine's byte cut left unfinished at the end of s.
void utf8_trim_tail(char *s) {
  // lead walks back over continuation bytes (10xxxxxx) until s[lead - 1] is the byte that begins
  // the last character. An empty string, or a short one made only of continuation bytes, reaches 0
  // and is left alone.
  size_t len = strlen(s), lead = len;
  while (lead > 0 && len - lead < 4 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) lead--;
  if (lead == 0) return;
  unsigned char c = static_cast<unsigned char>(s[lead - 1]);
  // The first byte tells how long the character should be. For 'a' followed by E2 82, need is 3
  // but only 2 bytes are there, so the string is ended at E2 and "a" remains.
  size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len - (lead - 1) < need) s[lead - 1] = '\0';
}

void text(const char *s, float x, float y, int font, float size, Color c) {
  DrawTextEx(asset_font(font, size), s, {x, y}, size, 0, c);
}

float width(const char *s, int font, float size) {
  return MeasureTextEx(asset_font(font, size), s, size, 0).x;
}

// Text centred horizontally in the span [x, x + w).
void text_centred(const char *s, float x, float w, float y, int font, float size, Color c) {
  text(s, x + (w - width(s, font, size)) / 2, y, font, size, c);
}

// Dims all that is already on the screen, so a prompt must call it before drawing its own panel.
void darken(float alpha) { DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), Fade(BLACK, alpha)); }

// The host, whole, in lines that fit width at size: a long one wraps on character boundaries.
constexpr int kHostLines = 8;
// Line i is the bytes from starts[i] up to starts[i + 1], which is why the array has one more
// entry than there can be lines. An empty host gives 0 lines.
int host_lines(const char *host, float wide, float size, int starts[kHostLines + 1]) {
  Font font = asset_font(kFontBold, size);
  int n = 0, len = static_cast<int>(strlen(host)), at = 0;
  while (at < len && n < kHostLines) {
    // Each line takes its first character without measuring it, so even one wider than the space
    // moves the loop forward.
    int end = at + 1;
    while (end < len && (static_cast<unsigned char>(host[end]) & 0xC0) == 0x80) end++;
    for (int next = end; next < len;) {
      int after = next + 1;
      while (after < len && (static_cast<unsigned char>(host[after]) & 0xC0) == 0x80) after++;
      // The whole run from the line's start is measured again with each added character, and the
      // first one that overflows begins the next line.
      if (text_width(font, host + at, after - at, size) > wide) break;
      end = next = after;
    }
    starts[n++] = at;
    at = end;
  }
  starts[n] = at;
  return n;
}

} // namespace

void hud_notices_reset() { ntoasts = 0; }

int hud_notice_count() { return ntoasts; }

// The pointer leads into the live stack: use it before the next hud_draw_notices, which may move
// or overwrite the entry. A null taken is allowed; an index out of range gives null.
const EngineNotice *hud_notice_at(int i, double *taken) {
  if (i < 0 || i >= ntoasts) return nullptr;
  if (taken) *taken = toasts[i].taken;
  return &toasts[i].notice;
}

// Takes new notices, removes expired ones and draws the rest, all against one clock reading. Apart
// from the reset, notices leave the stack only here, so they don't expire unless this runs.
void hud_draw_notices() {
  EngineNotice fresh[ENGINE_MAX_NOTICES];
  int nfresh = engine_take_notices(fresh, ENGINE_MAX_NOTICES);
  double now = GetTime();
  for (int i = 0; i < nfresh; i++) {
    if (ntoasts == kMaxToasts) {
      // Moves the newer notices down over the oldest. The two ranges overlap, so memcpy would not
      // do.
      memmove(toasts, toasts + 1, sizeof(Toast) * (kMaxToasts - 1));
      ntoasts--;
    }
    Toast &t = toasts[ntoasts++];
    t.notice = fresh[i];
    // The terminators go in before the trimming, because utf8_trim_tail finds the end with strlen.
    t.notice.title[sizeof t.notice.title - 1] = '\0';
    t.notice.text[sizeof t.notice.text - 1] = '\0';
    utf8_trim_tail(t.notice.title);
    utf8_trim_tail(t.notice.text);
    t.taken = now;
  }
  // Notices past their lifetime leave first, so the later ones move down.
  int kept = 0;
  // Compacts in place and keeps the order; kept never passes i, so no notice is overwritten before
  // it is looked at.
  for (int i = 0; i < ntoasts; i++)
    if (!(now - toasts[i].taken > toasts[i].notice.seconds)) toasts[kept++] = toasts[i];
  ntoasts = kept;

  float bottom = static_cast<float>(GetScreenHeight()) - 120;
  // Newest first, from the bottom up. On a screen 720 high, bottom starts at 600; a titled notice
  // gets y = 530, and an untitled one above it y = 482.
  for (int i = ntoasts - 1; i >= 0; i--) {
    const Toast &t = toasts[i];
    double age = now - t.taken, life = t.notice.seconds;
    float o = 1, back = 0.85f;
    // Fades over the last 0.4 seconds: with a life of 5 and an age of 4.8, o is 0.5. The removal
    // above used the same now, so an overdue notice doesn't get here with a negative opacity.
    if (age > life - 0.4) o = static_cast<float>((life - age) / 0.4), back = 0.85f * o;
    bool titled = t.notice.title[0] != '\0';
    float h = titled ? 62.0f : 40.0f;
    float y = bottom - (8 + h);
    bottom = y;
    float x = static_cast<float>(GetScreenWidth()) - 300 - 16;
    // Slides in from the right: at age 0 the box is 320 pixels off its place, just outside the
    // window, and at 0.1 seconds 160.
    if (age < 0.2) x += static_cast<float>((1 - age / 0.2) * 320);
    DrawRectangleRounded({x, y, 300, h}, 0.15f, 6, Fade({25, 25, 28, 255}, back));
    DrawRectangleRounded({x, y, 4, h}, 0.5f, 4, Fade(kGold, o));
    if (titled) {
      text(t.notice.title, x + 14, y + 8, kFontBold, 18, Fade(kText, o));
      text(t.notice.text, x + 14, y + 32, kFontRegular, 17, Fade(kLightGrey, o));
    } else {
      text(t.notice.text, x + 14, y + 10, kFontRegular, 17, Fade(kText, o));
    }
  }
}

void hud_draw_kick() {
  if (!g_engine.kick_msg[0]) return;
  // Trimming writes into the string, so it works on a copy of the same size and leaves the
  // engine's message as it was.
  char reason[sizeof g_engine.kick_msg];
  snprintf(reason, sizeof reason, "%s", g_engine.kick_msg);
  utf8_trim_tail(reason);
  darken(0.55f);
  float x = (static_cast<float>(GetScreenWidth()) - 520) / 2, y = (static_cast<float>(GetScreenHeight()) - 160) / 2;
  DrawRectangleRounded({x, y, 520, 160}, 0.08f, 6, kPanel);
  text_centred("You were disconnected", x, 520, y + 22, kFontBold, 26, kText);
  text_centred(reason, x, 520, y + 70, kFontRegular, 19, kLightGrey);
  text_centred("Close the window to leave.", x, 520, y + 116, kFontRegular, 16, kGrey);
}

// Draws the button and tests the click against the same rectangle; answers 1 only when the click
// falls on it.
int perm_button(Rectangle rect, const char *label, Color colour, Vector2 pointer, int clicked) {
  bool over = CheckCollisionPointRec(pointer, rect);
  if (over) {
    // Brightens by 18 under the pointer. Above 237 the sum would wrap around in a byte, so it
    // stops at 255.
    colour.r = static_cast<unsigned char>(colour.r > 237 ? 255 : colour.r + 18);
    colour.g = static_cast<unsigned char>(colour.g > 237 ? 255 : colour.g + 18);
    colour.b = static_cast<unsigned char>(colour.b > 237 ? 255 : colour.b + 18);
  }
  DrawRectangleRounded(rect, 0.2f, 6, colour);
  text_centred(label, rect.x, rect.width, rect.y + 11, kFontBold, 18, kText);
  return over && clicked ? 1 : 0;
}

// Answers 2 for "Block all", 1 for "Play" and 0 while neither is pressed. Clicks on rows change
// *selection in place; with a null selection the rows are drawn without marks.
int hud_perm_prompt(const char *game, int32_t asked, int32_t *selection, int note, Vector2 pointer, int clicked) {
  int nrows = 0;
  for (const PermRow &r : kRows) nrows += (asked & r.bit) != 0;
  // The panel grows with what it lists: two rows and the note make 150 + 116 + 22 = 288 pixels.
  float h = 150.0f + 58.0f * static_cast<float>(nrows) + (note ? 22.0f : 0.0f);
  float px = (static_cast<float>(GetScreenWidth()) - 540) / 2, py = (static_cast<float>(GetScreenHeight()) - h) / 2;
  darken(0.6f);
  DrawRectangleRounded({px, py, 540, h}, 0.06f, 6, kPanel);

  if (!game) game = "";
  char title[128];
  // The name is limited to 60 bytes, so a long one can't push "wants to:" out of the title.
  snprintf(title, sizeof title, "%.*s wants to:", hud_utf8_cut(game, 60), game);
  text(title, px + 24, py + 20, kFontBold, 24, kText);

  float y = py + 64;
  for (const PermRow &r : kRows) {
    if (!(asked & r.bit)) continue;
    Rectangle area = {px + 16, y - 4, 508, 52};
    if (CheckCollisionPointRec(pointer, area)) {
      DrawRectangleRounded(area, 0.1f, 4, {40, 40, 46, 255});
      // Flipped before the box below is drawn, so the mark shows the new choice in the same frame.
      if (clicked && selection) *selection ^= r.bit;
    }
    DrawRectangle(static_cast<int>(px + 24), static_cast<int>(y + 2), 22, 22, {22, 22, 26, 255});
    DrawRectangleLinesEx({px + 24, y + 2, 22, 22}, 1, {90, 90, 98, 255});
    if (selection && (*selection & r.bit))
      DrawRectangle(static_cast<int>(px + 29), static_cast<int>(y + 7), 12, 12, {90, 170, 110, 255});
    text(r.title, px + 58, y, kFontRegular, 19, kText);
    text(r.description, px + 58, y + 24, kFontRegular, 16, kGrey);
    y += 58;
  }
  if (note) {
    text("Your answer is kept for this game.", px + 24, y + 4, kFontRegular, 16, kGrey);
    y += 22;
  }
  Rectangle play = {px + 540 - 24 - 120, y + 18, 120, 40};
  Rectangle block = {play.x - 12 - 120, y + 18, 120, 40};
  int played = perm_button(play, "Play", kGreen, pointer, clicked);
  int blocked = perm_button(block, "Block all", kDark, pointer, clicked);
  return blocked ? 2 : played ? 1 : 0;
}

// Answers 2 for "Don't", 1 for "Open" and 0 while neither is pressed.
int hud_link_prompt(const char *url, Vector2 pointer, int clicked) {
  if (!url) url = "";
  // The address can be long enough to spell a trusted name before its real host: the host
  // that will open is shown whole, first, so the cut address cannot hide it.
  char host[260];
  netaddr_url_host(url, host, sizeof host);
  int starts[kHostLines + 1];
  int nhost = host_lines(host, 512, 17, starts);
  // Every host line adds 22 pixels to the panel and moves all that follows it down: two lines make
  // it 220 high.
  float extra = 22.0f * static_cast<float>(nhost);

  float px = (static_cast<float>(GetScreenWidth()) - 560) / 2;
  float py = (static_cast<float>(GetScreenHeight()) - (176 + extra)) / 2;
  darken(0.5f);
  DrawRectangleRounded({px, py, 560, 176 + extra}, 0.08f, 6, kPanel);
  text("Open this web page?", px + 24, py + 20, kFontBold, 24, kText);
  for (int i = 0; i < nhost; i++) {
    char line[260];
    snprintf(line, sizeof line, "%.*s", starts[i + 1] - starts[i], host + starts[i]);
    text(line, px + 24, py + 62 + 22.0f * static_cast<float>(i), kFontBold, 17, kText);
  }
  char shown[80];
  size_t len = strlen(url);
  // Up to 70 bytes are shown as they are; a longer address keeps at most 66 and gets three dots,
  // which fits shown with its terminator.
  if (len > 70)
    snprintf(shown, sizeof shown, "%.*s...", hud_utf8_cut(url, 66), url);
  else
    snprintf(shown, sizeof shown, "%s", url);
  text(shown, px + 24, py + 62 + extra, kFontRegular, 17, kLink);
  text("The game wants to open it in your browser.", px + 24, py + 88 + extra, kFontRegular, 16, kGrey);

  Rectangle open = {px + 560 - 24 - 110, py + 118 + extra, 110, 40};
  Rectangle dont = {open.x - 12 - 110, open.y, 110, 40};
  int opened = perm_button(open, "Open", kGreen, pointer, clicked);
  int refused = perm_button(dont, "Don't", kDark, pointer, clicked);
  return refused ? 2 : opened ? 1 : 0;
}
