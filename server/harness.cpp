// harness.cpp - The headless test harness: runs a game for a number of frames and reports what happened.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <cstdint>
#include <unistd.h>

#include <string>

#include "chat.h"
#include "console.h"
#include "frame.h"
#include "identity.h"
#include "instance.h"
#include "mp.h"
#include "paths.h"
#include "profiler.h"
#include "server.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"

namespace {

int debug_line_none(lua_State *, int) { return 0; }

// The fixed chat line of the "spam" misbehaviour.
constexpr const char *spam_line = "Visit my shop for cheap coins!";

// The joiner's device id: VEK_MP_DEVICE's hex digits (a pair that is not hex gives 0, missing
// pairs give 0), else this user's own (online_device), the id its web tickets name too.
void harness_device(uint8_t dev[16]) {
  const char *hex = getenv("VEK_MP_DEVICE");
  if (!hex) {
    memcpy(dev, online_device(), 16);
    return;
  }
  size_t n = strlen(hex);
  for (int i = 0; i < 16; i++) {
    dev[i] = 0;
    if ((size_t)(2 * i + 1) >= n) continue;
    char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    char *end;
    long v = strtol(pair, &end, 16);
    dev[i] = (*end == 0 && isxdigit((unsigned char)pair[0])) ? (uint8_t)v : 0;
  }
}

// Joins the game named by VEK_MP_JOIN, downloads it into mp_join.pack and mounts it; on failure
// says why on standard error and answers 0.
int harness_join(const char *address) {
  uint8_t dev[16];
  harness_device(dev);
  mp_set_device(dev);
  if (getenv("VEK_MP_BLUE")) {
    uint8_t avatar[34] = {255, 204, 153, 13, 105, 172, 255, 204, 153, 255, 204, 153, 27, 27, 30, 27, 27, 30};
    const char *items = getenv("VEK_MP_ITEMS");
    if (items && items[0]) {
      int k = 18;
      for (const char *s = items; *s && k < 34;) {
        avatar[k++] = (uint8_t)atol(s);
        const char *comma = strchr(s, ',');
        if (!comma) break;
        s = comma + 1;
      }
    }
    mp_set_avatar(avatar);
  }
  const char *name = getenv("VEK_MP_NAME");
  char err[300];
  long total = 0;
  if (!mp_join_game(address, name ? name : "Joiner", "mp_join.pack", &total, err, sizeof err)) {
    fprintf(stderr, "[join] %s\n", err);
    return 0;
  }
  printf("[join] got the game %s (%ld bytes)\n", mp_game_name(), total);
  fflush(stdout);
  return 1;
}

void write_codefile(const char *path, const char *code) {
  // Written beside and renamed into place: a script waiting for the file to appear must never
  // read it half written.
  std::string tmp = std::string(path) + ".part";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return;
  bool ok = fputs(code, f) >= 0;
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path) != 0) remove(tmp.c_str());
}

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

  if (getenv("VEK_PROF")) g_engine.prof_on = 1;
  if (getenv("VEK_DBG")) g_engine.debug_line = debug_line_none;
  const char *host = getenv("VEK_MP_HOST");
  if (host) {
    snprintf(g_engine.player_name, sizeof g_engine.player_name, "%.39s", host);
    mp_set_device(online_device());
    printf("[device] %s\n", online_device_hex());
  }
  if (const char *display = getenv("VEK_MP_DISPLAY")) mp_set_display(display);

  // An exported game carries its files appended to this program: run them from the pack. The
  // runtime always comes from this machine's runtime folder, never from a pack.
  std::string runtime = plat_runtime_dir(game, argc > 0 ? argv[0] : "");
  const char *join = getenv("VEK_MP_JOIN");
  if (join) {
    if (!harness_join(join)) return 1;
    game = "game";
    runtime = plat_runtime_dir("", argc > 0 ? argv[0] : "");
  } else if (vfs_mount_self()) {
    game = "game";
    runtime = plat_runtime_dir("", argc > 0 ? argv[0] : "");
  }

  if (!engine_init(game, runtime.c_str())) {
    fprintf(stderr, "engine failed to start\n");
    engine_shutdown();
    return 1;
  }
  if (host) {
    char err[300];
    if (!mp_host(game, runtime.c_str(), host, err, sizeof err)) {
      fprintf(stderr, "[host] %s\n", err);
      engine_shutdown();
      return 1;
    }
    if (const char *access = getenv("VEK_HOST_ACCESS")) {
      const char *bar = strchr(access, '|');
      mp_set_access(atoi(access), bar ? bar + 1 : "");
      if (atoi(access) == 3) online_friends_refresh();
    }
    if (const char *max = getenv("VEK_HOST_MAX")) mp_set_max(atoi(max));
    if (const char *limit = getenv("VEK_HOST_JOIN_LIMIT")) mp_set_join_limit((float)atof(limit));
    printf("[host] code %s (%s)\n", mp_code(), mp_address());
    fflush(stdout);
    if (const char *codefile = getenv("VEK_MP_CODEFILE")) write_codefile(codefile, mp_code());
  }
  mp_start();

  const char *cheat = getenv("VEK_CHEAT");
  for (int frame = 0; frame < frames; frame++) {
    engine_setinput(&input);
    engine_step(1.0 / 60);
    if (mp_role() != 0) {
      mp_step(1.0f / 60);
      usleep(16000);
    }
    if (host && frame % 30 == 0) {
      char names[2000];
      if (online_friends_names(names, sizeof names)) mp_set_friends(names);
    }
    if (frame == 180 && say) engine_player_chat(say);
    if (frame >= 121 && cheat && g_engine.character.alive) {
      float *pos = engine_char_pos();
      if (!strcmp(cheat, "speed")) pos[0] += 2;
      if (!strcmp(cheat, "fly")) {
        pos[1] += 0.3f;
        g_engine.character.vel[1] = 0;
      }
      if (!strcmp(cheat, "teleport") && frame % 120 == 0) pos[2] += 150;
      if (!strcmp(cheat, "spam") && frame % 6 == 0 && frame < 400) engine_player_chat(spam_line);
    }
  }

  for (int i = 0; i < chat_count(); i++)
    if (chat_kind(i) == 1) printf("[told] %s\n", chat_line(i, nullptr, nullptr));
  const float *pos = engine_char_pos();
  printf("[headless] %d frames, character at %.2f, %.2f, %.2f, %s\n", frames, pos[0], pos[1], pos[2],
         g_engine.character.alive ? "alive" : "dead");
  if (g_engine.prof_on) engine_prof_write(stdout);
  if (g_engine.kick_msg[0]) printf("[kicked] %s\n", g_engine.kick_msg);
  if (mp_status()[0]) printf("[status] %s\n", mp_status());
  fflush(stdout);
  mp_close();
  engine_shutdown();
  return 0;
}
