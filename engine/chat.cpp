// chat.cpp - Chat lines into the game, from the local player or another player, and the chat bubbles.
#include "chat.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "mp.h"
#include "prelude.h"
#include "props.h"
#include "scripthost.h"
#include "state.h"

namespace {

// Written only for a line that passes the intercept, so a line kept back leaves the earlier text
// and time in place.
char bubble_[CHAT_MAX + 1];
double bubble_when_ = -1e9;

struct Bubble {
  Instance *inst;
  char text[CHAT_MAX + 1];
  double when;
};
// A slot is free when its inst is NULL. Each taken slot holds one pin on its instance, given back
// on expiry, eviction or clearing.
Bubble bubbles_[16];

struct Line {
  const char *text;
  size_t len;
};

int chatcheck_body(lua_State *L) {
  // The light userdata is a bare pointer to local_line's Line, so it stays usable after the stack
  // is emptied.
  const Line *line = static_cast<const Line *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  prelude_invoke(L, PRE_CHAT_INTERCEPT, {pre_lstring(line->text, line->len)}, 1);
  return 1;
}

int chatted_body(lua_State *L) {
  const Line *line = static_cast<const Line *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  if (!g_engine.player || g_engine.player->sig_chatted == -2) return 0;
  prelude_invoke(L, PRE_FIRE, {pre_ref(g_engine.player->sig_chatted), pre_lstring(line->text, line->len)});
  return 0;
}

// The local player's line: the prelude may keep it back from the history, the other players
// and the bubble, but Chatted fires either way.
void local_line(const Line &line) {
  // Only an explicit false holds the line back: nil, another value or an error in the check all
  // let it through.
  bool accepted = true;
  lua_pushcfunction(g_engine.L, chatcheck_body);
  lua_pushlightuserdata(g_engine.L, const_cast<Line *>(&line));
  if (lua_pcall(g_engine.L, 1, 1, 0) != LUA_OK) {
    const char *msg = lua_tostring(g_engine.L, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
  } else if (lua_isboolean(g_engine.L, -1) && !lua_toboolean(g_engine.L, -1)) {
    accepted = false;
  }
  // Success and failure both leave exactly one value, the answer or the error, so one pop balances
  // either path. msg points into that value and must be used before this.
  lua_pop(g_engine.L, 1);

  if (accepted) {
    static int display_id = -1;
    if (display_id < 0) display_id = prop_intern("DisplayName");
    const char *who = P_str(g_engine.player, display_id);
    chat_add_kind(who[0] ? who : g_engine.player->name, line.text, 0);
    mp_chat(line.text);
    snprintf(bubble_, sizeof bubble_, "%s", line.text);
    bubble_when_ = g_engine.time;
  }
  engine_protected(g_engine.L, chatted_body, const_cast<Line *>(&line));
}

} // namespace

size_t chat_filter(const char *text, size_t len, char out[CHAT_MAX + 1]) {
  size_t n = 0, i = 0;
  if (!text) len = 0;
  while (i < len && text[i] == ' ') i++;
  // The limit counts kept bytes, so dropped control characters don't use up any of the 200.
  for (; i < len && text[i] && n < CHAT_MAX; i++) {
    // Bytes of 128 and above would be negative in a signed char and fail the test below, losing
    // all non-ASCII text.
    unsigned char c = (unsigned char)text[i];
    if (c >= 32 && c != 127) out[n++] = (char)c;
  }
  while (n > 0 && out[n - 1] == ' ') n--;
  out[n] = '\0';
  return n;
}

void chat_say(int speaker, const char *text, size_t len) {
  if (!g_engine.L || (speaker == CHAT_LOCAL && !g_engine.player)) return;
  char buf[CHAT_MAX + 1];
  Line line = {buf, chat_filter(text, len, buf)};
  if (!line.len) return;
  if (speaker == CHAT_LOCAL)
    local_line(line);
  else
    engine_call(PRE_MP_CHAT, {pre_number(speaker), pre_lstring(line.text, line.len)});
}

void engine_player_chat(const char *text) {
  if (text) chat_say(CHAT_LOCAL, text, strlen(text));
}

double chat_bubble(const char **text) {
  if (text) *text = bubble_;
  return bubble_when_;
}

int l_bubble(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  const char *text = luaL_checkstring(L, 2);
  Bubble *slot = nullptr;
  for (Bubble &b : bubbles_)
    if (b.inst == inst) slot = &b;
  // The whole array is searched for the instance first, so a repeat speaker reuses its slot and
  // its pin instead of taking a second one.
  if (!slot)
    for (Bubble &b : bubbles_)
      if (!b.inst) {
        slot = &b;
        inst_pin(L, inst, 1);
        break;
      }
  if (!slot) {
    slot = &bubbles_[0];
    // With no slot free the oldest bubble gives way. Times 5, 3, 3 pick the second slot, since
    // only a strictly smaller time replaces the choice.
    for (Bubble &b : bubbles_)
      if (b.when < slot->when) slot = &b;
    inst_pin(L, slot->inst, 0);
    inst_pin(L, inst, 1);
  }
  slot->inst = inst;
  snprintf(slot->text, sizeof slot->text, "%s", text);
  slot->when = g_engine.time;
  return 0;
}

int engine_bubble_at(int index, float position[3], const char **text, float *age) {
  if (index < 0 || index >= 16) return 0;
  Bubble &b = bubbles_[index];
  if (!b.inst) return 0;
  // An age of exactly 8 still shows. Otherwise this query itself frees the slot, so asking has a
  // side effect.
  if (!b.inst->destroyed && b.inst->parent && g_engine.time - b.when <= 8) {
    if (position) memcpy(position, b.inst->position, sizeof b.inst->position);
    if (text) *text = b.text;
    if (age) *age = (float)(g_engine.time - b.when);
    return 1;
  }
  if (g_engine.L) engine_pin(b.inst, 0);
  b.inst = nullptr;
  return 0;
}

void engine_bubbles_clear() {
  for (Bubble &b : bubbles_) {
    if (b.inst && g_engine.L) engine_pin(b.inst, 0);
    // Resetting inst to NULL marks the slot free and prevents a second unpin.
    b = Bubble{};
  }
}
