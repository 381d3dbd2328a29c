// gui_text.cpp - Text styling and rich text: an object's text properties read into one style,
// then laid out into runs, words, pieces and lines inside a rectangle, measured and drawn.
//
// A call of text_box goes: choose the pixel size (TextScaled searches it by bisection over
// measuring calls of its own), cut the text into runs (rich-text tags change colour, size,
// bold, underline and strike-through), cut the runs into words and place them as pieces on
// lines (wrapping, breaking a word too wide by characters), correct each line's width for its
// trailing spaces, and, when drawing, place every piece by the alignment and draw it with its
// outline and decorations. Fixed tables bound the work: 200 runs, 255 line breaks from tags,
// 7 nested font levels, 600 pieces, 64 lines, 1023 bytes measured at once, 127 characters of a
// tag. Characters are UTF-8: breaking and the visible-character limit work on whole characters.
#include "gui.h"

#include "assets.h"
#include "instance.h"
#include "props.h"
#include "values.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

enum {
  TEXT_RUNS = 200,     // runs made at most; text beyond the last one is not shown
  TEXT_BREAKS = 255,   // line breaks that br tags may insert in one call
  TEXT_FONT_LEVELS = 7, // nested font tags above the object's own colour and size
  TEXT_PIECES = 600,   // pieces placed at most; layout stops at the last one
  TEXT_LINES = 64,     // lines counted at most; breaks on the last one restart its left edge
  TEXT_MEASURE = 1023, // bytes measured (and drawn) of one text at once
  TEXT_TAG = 127,      // characters of a tag looked at
};

constexpr float kLineFactor = 1.15f; // line height per pixel of size
constexpr float kBaseline = 0.8f;    // how far a smaller run sinks to share the line's baseline

// A stretch of text in one look.
struct TextRun {
  const char *text;
  int32_t len;
  uint32_t colour;
  int32_t bold, underline, strike; // depths: the style is on while above 0
  float size;
};

// A word (or a part of one) placed on a line.
struct TextPiece {
  const char *text;
  int32_t len;
  float x;  // from the line's left edge
  float w;
  int32_t line;
  int32_t run;
};

// Reused by every call; a call finishes with them before it returns. The measuring calls that
// TextScaled makes run to completion before the outer call fills them.
TextRun runs[TEXT_RUNS];
int nruns;
TextPiece pcs[TEXT_PIECES];
int npcs;
int nbreaks;
// The one character a br tag's run holds.
const char kBreak[] = "\n";

// Word widths at the face's own size, kept while one TextScaled call measures the same words at
// ten trial sizes and then lays them out: a text's width is its width at the face's size times
// size / face size, so a word met again in the same face costs no second measure. Emptied by
// every scaled call.
struct TextWordWidth {
  const char *text;
  int32_t len;
  uint32_t texture;
  float width;
};
enum { TEXT_WORD_WIDTHS = 256 };
TextWordWidth wordWidths[TEXT_WORD_WIDTHS];
bool wordWidthsOn;

// ---- Small helpers ----

// A number property, or def when the object lacks it.
double text_num(const Instance *o, int id, double def) {
  const PropSlot *s = prop_get(o, id);
  return s ? s->v[0] : def;
}

// A float from a number of a world: NaN counts as 0, numbers beyond a float's range are infinite.
float text_float(double v) {
  if (std::isnan(v)) return 0;
  if (std::fabs(v) > FLT_MAX) return v > 0 ? INFINITY : -INFINITY;
  return (float)v;
}

// An opacity for c3, which only tells negative, 0..1 and above 1 apart (NaN stays NaN: alpha 0).
float text_opacity(double v) { return v > 1 ? 1.0f : v < 0 ? -1.0f : (float)v; }

Color text_rgba(uint32_t c) {
  return Color{(unsigned char)(c & 0xFF), (unsigned char)(c >> 8 & 0xFF), (unsigned char)(c >> 16 & 0xFF),
               (unsigned char)(c >> 24)};
}

// The byte just past the UTF-8 character at p (never past end): a lead byte keeps the
// continuation bytes that follow it.
const char *text_next_char(const char *p, const char *end) {
  p++;
  while (p < end && ((unsigned char)*p & 0xC0) == 0x80) p++;
  return p;
}

// How many bytes of n at text may be taken without splitting a character at the cut.
int text_cut(const char *text, int n) {
  while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  return n;
}

// Copies at most TEXT_MEASURE bytes of text into buf (cut between characters), terminated.
void text_copy(char *buf, const char *text, int length) {
  int n = length <= TEXT_MEASURE ? length : text_cut(text, TEXT_MEASURE);
  memcpy(buf, text, (size_t)n);
  buf[n] = '\0';
}

// ---- Rich text ----

bool text_is(const char *tag, const char *word) { return strcmp(tag, word) == 0; }
bool text_starts(const char *tag, const char *word) { return strncmp(tag, word, strlen(word)) == 0; }

int text_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Reads a decimal integer (spaces before it and a sign allowed) reduced to its low byte, as
// far as digits go; 0 when there is none. Reduction as it reads keeps huge numbers defined.
int text_decimal_byte(const char **p, uint32_t *out) {
  const char *s = *p;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') s++;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  if (*s < '0' || *s > '9') return 0;
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = (v * 10 + (uint32_t)(*s++ - '0')) & 0xFF;
  *out = neg ? (256 - v) & 0xFF : v;
  *p = s;
  return 1;
}

// The colour of a font tag's color attribute over the enclosing colour (whose alpha it keeps).
uint32_t text_tag_colour(const char *tag, uint32_t enclosing) {
  const char *v = strstr(tag, "color=\"");
  if (!v) return enclosing;
  v += 7;
  uint32_t rgb[3];
  if (v[0] == '#' && strlen(v + 1) >= 6) {
    for (int i = 0; i < 3; i++) rgb[i] = (uint32_t)(text_hex(v[1 + 2 * i]) * 16 + text_hex(v[2 + 2 * i]));
  } else if (text_starts(v, "rgb(")) {
    // Three integers with commas between; spaces may stand before each number, not before a
    // comma.
    const char *p = v + 4;
    for (int i = 0; i < 3; i++) {
      if (!text_decimal_byte(&p, &rgb[i])) return enclosing;
      if (i < 2 && *p++ != ',') return enclosing;
    }
  } else {
    return enclosing;
  }
  return rgb[0] | rgb[1] << 8 | rgb[2] << 16 | (enclosing & 0xFF000000u);
}

// The run size of a font tag's size attribute (N x S / max(S, 1)), or enclosing without one.
float text_tag_size(const char *tag, float enclosing, float S) {
  const char *v = strstr(tag, "size=\"");
  if (!v) return enclosing;
  char *end = nullptr;
  double n = strtod(v + 6, &end);
  if (end == v + 6 || !std::isfinite(n)) return enclosing;
  return text_float(n * S / std::fmax(S, 1.0f));
}

void text_add_run(const char *text, int len, uint32_t colour, int bold, int underline, int strike, float size) {
  if (nruns >= TEXT_RUNS) return;
  runs[nruns++] = TextRun{text, len, colour, bold, underline, strike, size};
}

// Cuts a rich text into runs: tags change the look of the text after them.
void text_rich_runs(const char *text, uint32_t colour, float S) {
  uint32_t cols[TEXT_FONT_LEVELS + 1] = {colour};
  float sizes[TEXT_FONT_LEVELS + 1] = {S};
  int level = 0, bold = 0, underline = 0, strike = 0;
  const char *p = text;
  // The first '>' at or after p, searched again only once p passes it: a text of many '<' and
  // no '>' costs one search, not one per '<'.
  const char *gt = strchr(text, '>');
  while (*p && nruns < TEXT_RUNS) {
    if (gt && gt <= p) gt = strchr(p + 1, '>');
    const char *close = *p == '<' ? gt : nullptr;
    if (!close) {
      // Text up to the next '<'; a '<' without a '>' after it is literal.
      const char *next = strchr(p + 1, '<');
      int len = next ? (int)(next - p) : (int)strnlen(p, 0x7FFFFFFF);
      text_add_run(p, len, cols[level], bold, underline, strike, sizes[level]);
      p += len;
      continue;
    }
    char tag[TEXT_TAG + 1];
    size_t n = (size_t)(close - p - 1);
    if (n > TEXT_TAG) n = TEXT_TAG;
    memcpy(tag, p + 1, n);
    tag[n] = '\0';
    p = close + 1;
    if (text_is(tag, "b")) bold++;
    else if (text_is(tag, "u")) underline++;
    else if (text_is(tag, "s")) strike++;
    else if (text_is(tag, "/b")) bold = bold > 0 ? bold - 1 : 0;
    else if (text_is(tag, "/u")) underline = underline > 0 ? underline - 1 : 0;
    else if (text_is(tag, "/s")) strike = strike > 0 ? strike - 1 : 0;
    else if (text_starts(tag, "br")) {
      if (nbreaks < TEXT_BREAKS) {
        nbreaks++;
        text_add_run(kBreak, 1, cols[level], bold, 0, 0, sizes[level]);
      }
    } else if (text_starts(tag, "font")) {
      if (level < TEXT_FONT_LEVELS) {
        cols[level + 1] = text_tag_colour(tag, cols[level]);
        sizes[level + 1] = text_tag_size(tag, sizes[level], S);
        level++;
      }
    } else if (text_is(tag, "/font")) {
      if (level > 0) level--;
    }
    // Every other tag is removed and changes nothing.
  }
}

// ---- Pieces and lines ----

// A word's width: text_width, through the word widths while a scaled call measures.
float text_word_width(Font font, const char *p, int len, float size) {
  if (!wordWidthsOn || font.baseSize <= 0) return text_width(font, p, len, size);
  TextWordWidth &e = wordWidths[((uintptr_t)p * 31u + (uintptr_t)len) % TEXT_WORD_WIDTHS];
  if (e.text != p || e.len != len || e.texture != font.texture.id)
    e = TextWordWidth{p, len, font.texture.id, text_width(font, p, len, (float)font.baseSize)};
  return e.width * (size / (float)font.baseSize);
}

struct TextLines {
  float width[TEXT_LINES];
  int line;    // index of the current line
  float x;     // running position on it
  float lh;    // line height
  float limit; // a measure for TextScaled stops once the lines pass this height: it cannot fit
};

// Ends the current line; false when the lines have grown past the limit (layout stops).
bool text_end_line(TextLines *t) {
  t->width[t->line] = t->x;
  if (t->line < TEXT_LINES - 1) t->line++;
  t->x = 0;
  return !((float)(t->line + 1) * t->lh > t->limit);
}

// Places a piece; false once the table is full (layout stops).
bool text_place(TextLines *t, const char *text, int len, float w, int run) {
  pcs[npcs++] = TextPiece{text, len, t->x, w, t->line, run};
  return npcs < TEXT_PIECES;
}

// Breaks a word too wide for the line into chunks of whole characters, each the longest that
// fits W (at least one character); every chunk but the last ends its line.
bool text_break_word(TextLines *t, Font font, const TextRun &r, const char *p, const char *end, float W) {
  while (p < end) {
    // Grow the chunk a character at a time while it fits, adding single widths; then check the
    // guess with one measure of the whole chunk and step back while it is too wide.
    const char *q = text_next_char(p, end);
    float sum = text_width(font, p, (int)(q - p), r.size);
    while (q < end) {
      const char *q2 = text_next_char(q, end);
      float cw = text_width(font, q, (int)(q2 - q), r.size);
      if (sum + cw > W) break;
      sum += cw;
      q = q2;
    }
    float w = text_width(font, p, (int)(q - p), r.size);
    while (w > W && text_next_char(p, end) < q) {
      const char *back = q - 1;
      while (back > p && ((unsigned char)*back & 0xC0) == 0x80) back--;
      q = back;
      w = text_width(font, p, (int)(q - p), r.size);
    }
    while (q < end) {
      const char *q2 = text_next_char(q, end);
      float w2 = text_width(font, p, (int)(q2 - p), r.size);
      if (w2 > W) break;
      q = q2, w = w2;
    }
    if (!text_place(t, p, (int)(q - p), w, (int)(&r - runs))) return false;
    t->x += w;
    p = q;
    if (p < end && !text_end_line(t)) return false;
  }
  return true;
}

// Cuts every run into words and places them as pieces on lines.
void text_place_runs(TextLines *t, Font font, float W, bool wrap) {
  for (int i = 0; i < nruns; i++) {
    const TextRun &r = runs[i];
    const char *p = r.text, *end = r.text + r.len;
    while (p < end) {
      if (*p == '\n') {
        if (!text_end_line(t)) return;
        p++;
        continue;
      }
      // A word: the characters up to the first space and the spaces after it.
      const char *q = p;
      while (q < end && *q != ' ' && *q != '\n') q++;
      while (q < end && *q == ' ') q++;
      int len = (int)(q - p);
      float w = text_word_width(font, p, len, r.size);
      bool more;
      if (!wrap) {
        more = text_place(t, p, len, w, i);
        t->x += w;
      } else if (t->x > 0 && t->x + w > W + 0.5f) {
        if (!text_end_line(t)) return;
        if (w > W) {
          more = text_break_word(t, font, r, p, q, W);
        } else {
          more = text_place(t, p, len, w, i);
          t->x = w;
        }
      } else if (t->x == 0 && w > W) {
        more = text_break_word(t, font, r, p, q, W);
      } else {
        more = text_place(t, p, len, w, i);
        t->x += w;
      }
      if (!more) return;
      p = q;
    }
  }
}

// A line whose last piece ends in spaces is as wide as that piece without them.
void text_correct_widths(TextLines *t, Font font) {
  for (int i = npcs - 1; i >= 0; i--) {
    const TextPiece &pc = pcs[i];
    if (i + 1 < npcs && pcs[i + 1].line == pc.line) continue;
    int len = pc.len;
    if (len == 0 || pc.text[len - 1] != ' ') continue;
    while (len > 0 && pc.text[len - 1] == ' ') len--;
    t->width[pc.line] = pc.x + text_width(font, pc.text, len, runs[pc.run].size);
  }
}

// ---- Drawing ----

// Draws one piece's text (at most TEXT_MEASURE bytes) at (x, y), turned by rotation degrees
// when not 0.
void text_draw_at(Font font, const char *buf, float x, float y, float size, float rotation, Color c) {
  if (rotation == 0) DrawTextEx(font, buf, {x, y}, size, 0, c);
  else DrawTextPro(font, buf, {x, y}, {0, 0}, rotation, size, 0, c);
}

void text_draw_piece(const TextStyle *st, const TextRun &r, Font font, const char *text, int len, float w, float x,
                     float y, Rectangle rect, float rotation) {
  char buf[TEXT_MEASURE + 1];
  text_copy(buf, text, len);
  float th = st->strokeThickness;
  Color stroke = text_rgba(st->strokeColour);
  Color colour = text_rgba(r.colour);
  if (rotation != 0) {
    float a = rotation * DEG2RAD, cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    float x2 = cx + cosf(a) * (x - cx) - sinf(a) * (y - cy);
    float y2 = cy + sinf(a) * (x - cx) + cosf(a) * (y - cy);
    if (th > 0)
      for (int k = 0; k < 8; k++) {
        float t = k * 45 * DEG2RAD;
        text_draw_at(font, buf, x2 + th * cosf(t), y2 + th * sinf(t), r.size, rotation, stroke);
      }
    text_draw_at(font, buf, x2, y2, r.size, rotation, colour);
    return;
  }
  if (th > 0) {
    int dirs = th <= 2 ? 8 : 16;
    for (int k = 0; k < dirs; k++) {
      float t = k * (360.0f / dirs) * DEG2RAD;
      text_draw_at(font, buf, x + th * cosf(t), y + th * sinf(t), r.size, 0, stroke);
    }
  }
  text_draw_at(font, buf, x, y, r.size, 0, colour);
  if (r.bold > 0) text_draw_at(font, buf, x + std::fmax(r.size / 24, 1.0f), y, r.size, 0, colour);
  float lineH = std::fmax(r.size / 14, 1.0f);
  if (r.underline > 0)
    DrawRectangle(num_to_int(x), num_to_int(y + r.size * 1.02f), num_to_int(w), num_to_int(lineH), colour);
  if (r.strike > 0)
    DrawRectangle(num_to_int(x), num_to_int(y + r.size * 0.55f), num_to_int(w), num_to_int(lineH), colour);
}

// Characters (code points) in len bytes of text.
int text_chars(const char *text, int len) {
  int n = 0;
  for (const char *p = text, *end = text + len; p < end; p = text_next_char(p, end)) n++;
  return n;
}

// The bytes of the first n characters of text (len bytes).
int text_chars_bytes(const char *text, int len, int n) {
  const char *p = text, *end = text + len;
  while (n-- > 0 && p < end) p = text_next_char(p, end);
  return (int)(p - text);
}

void text_draw(const TextStyle *st, Rectangle rect, float rotation, const TextLines &t, Font fontS, float S, float lh,
               float height) {
  float top = st->yAlign == 0   ? rect.y
              : st->yAlign == 2 ? rect.y + rect.height - height
                                : rect.y + (rect.height - height) / 2;
  int shown = 0; // characters drawn so far
  for (int i = 0; i < npcs; i++) {
    const TextPiece &pc = pcs[i];
    const TextRun &r = runs[pc.run];
    float lw = t.width[pc.line];
    float left = st->xAlign == 0   ? rect.x
                 : st->xAlign == 1 ? rect.x + rect.width - lw
                                   : rect.x + (rect.width - lw) / 2;
    float x = left + pc.x;
    int len = pc.len;
    float w = pc.w;
    Font font = r.size == S ? fontS : asset_font(st->font, r.size);
    if (st->maxVisible >= 0) {
      int chars = text_chars(pc.text, len);
      int room = st->maxVisible - shown;
      if (room <= 0) break;
      if (chars > room) {
        len = text_chars_bytes(pc.text, len, room);
        w = text_width(fontS, pc.text, len, r.size);
        chars = room;
      }
      shown += chars;
    }
    float y = top + pc.line * lh + (lh - kLineFactor * r.size) / 2 + (S - r.size) * kBaseline;
    if (st->truncate && pc.line > 0 && y + lh > rect.y + rect.height + 1) break;
    text_draw_piece(st, r, font, pc.text, len, w, x, y, rect, rotation);
  }
}

// ---- Laying out ----

// text_box with a height limit: a layout whose lines grow past it stops there, answering a
// height above it. TextScaled's trial measures only ask whether the text fits.
Vector2 text_layout(const TextStyle *st, Rectangle rect, float rotation, int draw, float limit) {
  if (!st || !st->text || !st->text[0]) return {0, 0};
  if (!std::isfinite(rotation)) rotation = 0;

  // The pixel size: the style's, or with TextScaled the largest that fits, by bisection.
  float S = st->size;
  if (st->scaled) {
    memset(wordWidths, 0, sizeof wordWidths);
    wordWidthsOn = true;
    TextStyle trial = *st;
    trial.wrapped = 1;
    trial.scaled = 0;
    float lo = 1, hi = std::fmin(rect.height, 100.0f);
    for (int i = 0; i < 10; i++) {
      float mid = (lo + hi) / 2;
      trial.size = mid;
      Vector2 m = text_layout(&trial, rect, 0, 0, rect.height + 0.5f);
      if (m.x <= rect.width + 0.5f && m.y <= rect.height + 0.5f) lo = mid;
      else hi = mid;
    }
    S = std::fmax(std::floor(lo), 1.0f); // a box under a pixel high still gets size 1
  }
  float lh = (st->lineHeight > 0 ? st->lineHeight * S : S) * kLineFactor;
  if (lh > limit) return {0, lh};
  Font fontS = asset_font(st->font, S);

  nruns = 0;
  npcs = 0;
  nbreaks = 0;
  if (st->rich) text_rich_runs(st->text, st->colour, S);
  else text_add_run(st->text, (int)strnlen(st->text, 0x7FFFFFFF), st->colour, 0, 0, 0, S);

  TextLines t;
  t.line = 0;
  t.x = 0;
  t.lh = lh;
  t.limit = limit;
  text_place_runs(&t, fontS, rect.width, st->wrapped || st->scaled);
  t.width[t.line] = t.x;
  text_correct_widths(&t, fontS);

  float height = (float)(t.line + 1) * lh;
  float width = 0;
  for (int i = 0; i <= t.line; i++) width = std::fmax(width, t.width[i]);
  if (st->scaled) wordWidthsOn = false;
  if (draw) text_draw(st, rect, rotation, t, fontS, S, lh, height);
  return {width, height};
}

} // namespace

// ---- Public functions ----

float text_width(Font font, const char *text, int length, float size) {
  if (!text || length <= 0) return 0;
  char buf[TEXT_MEASURE + 1];
  text_copy(buf, text, length);
  return MeasureTextEx(font, buf, size, 0).x;
}

void text_style(const Instance *o, TextStyle *st, float scale, float opacity, int placeholder) {
  static int idText = -1, idFont, idSize, idLineHeight, idColour, idTransp, idXAlign, idYAlign, idWrapped, idScaled,
                    idRich, idTruncate, idMaxVisible, idPlaceholder, idPlaceholderColour, idStrokeTransp, idStrokeColour,
                    idApplyMode, idThickness, idColor, idTransparency;
  if (idText < 0) {
    idText = prop_intern("Text");
    idFont = prop_intern("Font");
    idSize = prop_intern("TextSize");
    idLineHeight = prop_intern("LineHeight");
    idColour = prop_intern("TextColor3");
    idTransp = prop_intern("TextTransparency");
    idXAlign = prop_intern("TextXAlignment");
    idYAlign = prop_intern("TextYAlignment");
    idWrapped = prop_intern("TextWrapped");
    idScaled = prop_intern("TextScaled");
    idRich = prop_intern("RichText");
    idTruncate = prop_intern("TextTruncate");
    idMaxVisible = prop_intern("MaxVisibleGraphemes");
    idPlaceholder = prop_intern("PlaceholderText");
    idPlaceholderColour = prop_intern("PlaceholderColor3");
    idStrokeTransp = prop_intern("TextStrokeTransparency");
    idStrokeColour = prop_intern("TextStrokeColor3");
    idApplyMode = prop_intern("ApplyStrokeMode");
    idThickness = prop_intern("Thickness");
    idColor = prop_intern("Color");
    idTransparency = prop_intern("Transparency");
  }
  *st = TextStyle{};
  double f = 1 - P_num(o, idTransp);
  float alpha = text_opacity(f * opacity);
  st->text = P_str(o, idText);
  st->font = num_to_int(P_num(o, idFont));
  st->size = text_float(P_num(o, idSize) * scale);
  st->lineHeight = text_float(P_num(o, idLineHeight));
  st->colour = c3(o, idColour, alpha);
  st->xAlign = num_to_int(P_num(o, idXAlign));
  st->yAlign = num_to_int(P_num(o, idYAlign));
  st->wrapped = P_bool(o, idWrapped);
  st->scaled = P_bool(o, idScaled);
  st->rich = P_bool(o, idRich);
  st->truncate = num_to_int(P_num(o, idTruncate)) == 1;
  st->maxVisible = num_to_int(text_num(o, idMaxVisible, -1));
  if (placeholder) {
    st->text = P_str(o, idPlaceholder);
    st->colour = c3(o, idPlaceholderColour, alpha);
  }

  // Outline: the first enabled UIStroke outlines the text when Contextual; else the text's own
  // stroke when it is not fully transparent.
  const Instance *stroke = child_of_class(o, "UIStroke");
  double tst = P_num(o, idStrokeTransp);
  if (stroke && num_to_int(P_num(stroke, idApplyMode)) == 0) {
    st->strokeThickness = text_float(P_num(stroke, idThickness) * scale);
    st->strokeColour = c3(stroke, idColor, text_opacity((1 - P_num(stroke, idTransparency)) * opacity * f));
  } else if (tst < 1) {
    st->strokeThickness = std::fmax(st->size / 14, 1.0f);
    st->strokeColour = c3(o, idStrokeColour, text_opacity((1 - tst) * opacity * f));
  }
}

Vector2 text_box(const TextStyle *st, Rectangle rect, float rotation, int draw) {
  return text_layout(st, rect, rotation, draw, INFINITY);
}
