// mp.h - What the engine and the programs call in the multiplayer code.
#pragma once

int mp_role();              // 0 none, 1 host, 2 client
void mp_chat(const char *text);
void mp_step(float dt);
void mp_start();
void mp_close();
const char *mp_status();    // "" when there is nothing to say
