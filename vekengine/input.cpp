// input.cpp - Keys and mouse to the engine's input, the chat line, the console and the mouse lock.
#include "program.h"

#include "console.h"

void app_input_frame(int) {
  static int said;
  if (!said++) con_add(1, "vekengine: keyboard input is not built yet");
  g_app.input.engine = EngineInput{};
}

void app_input_draw() {}

void app_input_reset() {}
