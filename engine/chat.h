// chat.h - Chat lines into the game, from the local player or another player, and the chat bubbles.
#pragma once

#include <cstddef>

struct lua_State;

// The life of a chat line. Whoever says it, chat_say takes it: one filter (chat_filter) cleans
// it, an empty result is dropped, and it reaches the prelude:
//   - the local player's line (CHAT_LOCAL) first asks the prelude's chatIntercept, which may
//     keep it back; a line let through goes into the chat history under the player's display
//     name, to the other players (mp_chat) and into the player's bubble. Either way the local
//     Player's Chatted fires with it.
//   - another player's line (their id, 1 to 255) goes to the prelude's mpChat(id, line), which
//     fires Chatted on that player's Player.

enum { CHAT_LOCAL = 0, CHAT_MAX = 200 };

// Copies text (len bytes, ending early at a zero byte) into out as a chat line: control
// characters (below 32, and 127) are dropped, spaces at both ends trimmed, and the line is cut
// at CHAT_MAX bytes. Answers the line's length; 0 means there is nothing to say. Can't fail.
size_t chat_filter(const char *text, size_t len, char out[CHAT_MAX + 1]);

// A line said by speaker (CHAT_LOCAL or another player's id), as above. Nothing without a
// running game (or, for the local player, without a local Player).
void chat_say(int speaker, const char *text, size_t len);

// The local player's line (zero-terminated); NULL says nothing.
void engine_player_chat(const char *text);

// The local player's last line let through and when (the game time; -1e9 before any).
double chat_bubble(const char **text);

// Bubbles over instances, for the presentation: slot 0 to 15; answers 1 with the instance's
// position, the text and its age while the bubble shows (8 s), 0 once it is gone.
int engine_bubble_at(int slot, float position[3], const char **text, float *age);
void engine_bubbles_clear(); // releases every bubble (shutdown)
int l_bubble(lua_State *L);  // native bubble(instance, text): the instance's bubble shows text
