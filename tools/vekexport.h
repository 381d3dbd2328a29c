// vekexport.h - The forms of the export tool, one function each; every one prints its result and
// returns the exit status (0 done, 1 failed).
#pragma once

// vekexport GAME glb [NAME]: World (or the instance of that Name below it) to exports/<name>.glb.
int vekexport_glb(const char *game, const char *name);
// vekexport GAME exe | folder: the game as one executable, or an executable beside a copy.
int vekexport_exe(const char *game, int folder);
// Opens the game for editing with the working directory's runtime (else the built tree's), for
// an export without a window. Returns 1, or 0 (said on standard error, the engine shut down).
int vekexport_open_game(const char *game);
// vekexport GAME apk: the game as an Android package.
int vekexport_apk(const char *game);
