// paths.h - Where a program finds its runtime folder and its per-user folder.
#pragma once

#include <string>

// The runtime folder for a game path: "runtime" beside the game first, then the working
// directory's, then beside the program (argv0's folder); "runtime" when none is there. Can't fail.
std::string plat_runtime_dir(const char *game_path, const char *argv0);

// For the programs with a window: when VEK_USER_DIR is not set (or empty), sets it to
// $XDG_DATA_HOME/Vek, else ~/.local/share/Vek, creating the folders (owner only). Answers 1 when
// VEK_USER_DIR names a folder afterwards; 0 when no home is known or the folder can't be made
// (per-user files then stay in the working directory).
int plat_user_dir_default();
