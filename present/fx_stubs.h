// fx_stubs.h - What the effects front end calls of the world prompts. Not built yet: a stand-in
// that does nothing (fx_stubs.cpp) until the prompts module replaces it.
#pragma once

struct Instance;

// ---- World prompts ----
void hud_prompt_command(Instance *prompt, const char *text); // a script's hold of a prompt
