// prompts.cpp - The permission and web-page prompts, opening agreed links, the clipboard.
#include "program.h"

#include "console.h"

int app_prompts_modal() { return 0; }

void app_prompts_frame(Vector2, int) {
  static int said;
  if (!said++) con_add(1, "vekengine: the permission and web-page prompts are not built yet");
}
