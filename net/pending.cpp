// pending.cpp - Stand-ins for the multiplayer code until it is built: no game is hosted or joined.
#include "mp.h"

int mp_role() { return 0; }
void mp_chat(const char *) {}
void mp_step(float) {}
void mp_start() {}
void mp_close() {}
const char *mp_status() { return ""; }
