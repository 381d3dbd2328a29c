// harness.cpp - The headless test harness: runs a game for a number of frames and reports what happened.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "engine.h"
#include "instance.h"
#include "mp.h"
#include "server.h"
#include "vfs.h"

namespace {

int debug_line_none(lua_State *, int) { return 0; }

// The fixed chat line of the "spam" misbehaviour.
constexpr const char *spam_line = "Visit my shop for cheap coins!";

} // namespace

int harness_main(int argc, char **argv) {
  const char *game = argc > 1 ? argv[1] : "games/Demo";
  double seconds = argc > 2 ? atof(argv[2]) : 5;
  EngineInput input = {};
  if (argc > 4) {
    input.move_x = (float)atof(argv[3]);
    input.move_z = (float)atof(argv[4]);
  }
  if (argc > 5) input.jump = atoi(argv[5]);
  const char *say = argc > 6 ? argv[6] : nullptr;
  int frames = (int)(seconds * 60);

  if (getenv("VEK_PROF")) g_prof_on = 1;
  if (getenv("VEK_DBG")) g_debug_line = debug_line_none;
  if (getenv("VEK_MP_HOST") || getenv("VEK_MP_JOIN")) {
    fprintf(stderr, "[host] multiplayer is not built yet\n");
    return 1;
  }

  // An exported game carries its files appended to this program: run them from the pack. The
  // runtime always comes from this machine's runtime folder, never from a pack.
  std::string runtime = server_runtime_dir(game, argc > 0 ? argv[0] : "");
  if (vfs_mount_self()) {
    game = "game";
    runtime = server_runtime_dir("", argc > 0 ? argv[0] : "");
  }

  if (!engine_init(game, runtime.c_str())) {
    fprintf(stderr, "engine failed to start\n");
    engine_shutdown();
    return 1;
  }
  mp_start();

  const char *cheat = getenv("VEK_CHEAT");
  for (int frame = 0; frame < frames; frame++) {
    engine_setinput(&input);
    engine_step(1.0 / 60);
    if (mp_role() != 0) mp_step(1.0f / 60);
    if (frame == 180 && say) engine_player_chat(say);
    if (frame >= 121 && cheat && g_char.alive) {
      if (!strcmp(cheat, "speed")) g_char.pos[0] += 2;
      if (!strcmp(cheat, "fly")) {
        g_char.pos[1] += 0.3f;
        g_char.vel[1] = 0;
      }
      if (!strcmp(cheat, "teleport") && frame % 120 == 0) g_char.pos[2] += 150;
      if (!strcmp(cheat, "spam") && frame % 6 == 0 && frame < 400) engine_player_chat(spam_line);
      if (g_char.root)
        for (int k = 0; k < 3; k++) g_char.root->position[k] = g_char.pos[k];
    }
  }

  for (int i = 0; i < chat_count(); i++)
    if (chat_kind(i) == 1) printf("[told] %s\n", chat_line(i, nullptr, nullptr));
  printf("[headless] %d frames, character at %.2f, %.2f, %.2f, %s\n", frames, g_char.pos[0], g_char.pos[1],
         g_char.pos[2], g_char.alive ? "alive" : "dead");
  if (g_prof_on) engine_prof_write(stdout);
  if (g_kick_msg[0]) printf("[kicked] %s\n", g_kick_msg);
  if (mp_status()[0]) printf("[status] %s\n", mp_status());
  fflush(stdout);
  mp_close();
  engine_shutdown();
  return 0;
}
