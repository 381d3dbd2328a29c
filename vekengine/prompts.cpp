// prompts.cpp - The permission and web-page prompts, opening agreed links, the clipboard.
#include "program.h"

#include "console.h"
#include "hud.h"
#include "openurl.h"
#include "perms.h"
#include "startup.h"

#include <cstdio>

// The prompts hold the mouse and keys while they wait: the frame asks this before any game GUI,
// HUD panel or world handler sees input, so a game can neither click through a prompt nor answer
// it for the player. Two reads of the permission state: cheap enough for every frame.
int app_prompts_modal() { return perms_to_ask() != 0 || perms_link_wanted()[0] != 0; }

void app_prompts_frame(Vector2 pointer, int clicked) {
  AppPrompts &p = g_app.prompts;
  plat_open_reap(0);
  if (const char *clip = perms_clipboard_take()) SetClipboardText(clip);

  // Permissions first: a link waits until the game may run at all.
  int ask = perms_to_ask();
  if (ask) {
    if (!p.asking) p.selection = ask; // every row ticked: the player unticks what to refuse
    p.asking = 1;
    int answer = hud_perm_prompt(engine_gamename(), ask, &p.selection, g_app.perm_mode == 1, pointer, clicked);
    if (answer == 1) perms_answer(p.selection & ask);
    if (answer == 2) perms_answer(0);
    if (answer) {
      app_test_log("permissions: %s, allowed %d of %d", answer == 1 ? "Play" : "Block all", perms_allowed() & ask, ask);
      p.asking = 0;
    }
    return;
  }
  p.asking = 0;

  const char *wanted = perms_link_wanted();
  if (!*wanted) {
    p.link[0] = 0;
    return;
  }
  snprintf(p.link, sizeof p.link, "%s", wanted);
  int answer = hud_link_prompt(p.link, pointer, clicked);
  if (answer == 2) {
    app_test_log("link: Don't");
    perms_link_answer(0);
  }
  if (answer != 1) return;
  // The answer clears the request, so the link opens once however long the button is held.
  perms_link_answer(1);
  int opened = plat_open_url(p.link);
  app_test_log("link: Open, %s", opened ? "opening" : "not opened");
  if (!opened) con_add(1, "The web page could not be opened (only http:// and https:// addresses open, through xdg-open).");
  p.link[0] = 0;
}
