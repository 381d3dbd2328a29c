// exporter.h - Exporting the open game as a program that carries it, or as a program beside a copy of it.
#pragma once

#include <string>
#include <vector>

// The life of one export: the studio saves the game, then export_packed or export_folder runs
// within one frame. The player program is chosen (export_player): "vekplayer.exe" in the working
// directory, else "vekengine.exe" there (both Windows players the author brings), else the
// engine program `vekengine` beside the running program, which gives a Linux export. The copy is
// built under a temporary name inside exports/ and renamed into place only when it is whole, so
// a failed export leaves the last good one as it was. A Windows copy gets the game's icon and
// version resources (export_details). The packed export appends the game pack (the ".vek" files
// below runtime/ and every game file) to the copy; the folder export puts runtime/*.vek and the
// game folder beside it. Both write THIRD_PARTY_NOTICES.txt and report on the console.

// ---- Names and lists ----

// The export's file name from the ExportFileName text and the game's name (when the text is
// null or empty): cut to 127 bytes; bytes below 32 and \ / : * ? " < > | made "_"; a ".exe" or
// ".EXE" ending cut from a name longer than 4 bytes; empty, or only dots, gives "Game". out
// holds 128 bytes. Can't fail.
void export_name_from(const char *property, const char *game_name, char out[128]);
// The same for the open game (PlayerSetup's ExportFileName, else the game's name).
void export_name(char out[128]);

// Appends to *list (a growing array of malloc'd strings, *count of them) "folder/name" for every
// plain file below folder at any depth: a folder's own files first (sorted by bytes), then each
// sub-folder's (sorted, names beginning with "." left out), depth first, however many names a
// folder holds and however long they are. Left out: names longer than 8 bytes that end with
// ".deleted" (deleted scripts set aside), symbolic links (never followed, so a link loop cannot
// make the list endless) and paths longer than 899 bytes (left out whole, never cut: a cut path
// names another file). Answers 1 when every folder was read whole, 0 when one could not be or
// memory ran out (what was listed stays). The caller frees each string and the array
// (export_free_list).
int list_tree(const char *folder, char ***list, int *count);
void export_free_list(char **list, int count);

// The files of the pack and their names in it: every ".vek" file below runtime/ (named by its
// path, "runtime/..."; none when the working directory has no runtime folder), then every file of the game folder gamedir ("game/..."). Answers 1, or 0
// with "Couldn't read %s" (the folder) in *err when a folder could not be read whole, or with
// "%s is too deep to pack (a path longer than 899 bytes)" when list_tree had to leave a file out.
int export_pack_files(const char *gamedir, std::vector<std::string> *paths, std::vector<std::string> *names,
                      std::string *err);

// The text of a PlayerSetup property of the open game, "" when the game, the service, the
// property or its text is missing.
std::string export_ps_text(const char *property);

// ---- The player ----

// The player program to copy: 1 with its path and windows = 1 for "vekplayer.exe" or
// "vekengine.exe" in the working directory, windows = 0 for the engine program beside this
// program (VEK_ENGINE when set); 0 when there is none.
int export_player(std::string *path, int *windows);

// ---- The exports ----

// 1 (the start value): a finished export shows its folder in the file manager. The development
// tool, which runs without a window, sets 0.
extern int g_export_show_folder;

// Writes the icon and version resources of PlayerSetup into the Windows executable exe_path,
// the export's file name being "<name>.exe"; problems are console warnings, never a failure.
// Warnings name the file as shown (the path it will have once built), else as exe_path.
void export_details(const char *exe_path, const char *name, const char *shown = nullptr);

// "One .exe file": exports/<name>.exe (or exports/<name>, a Linux program) carrying the game of
// the folder gamedir. Answers 1 when exported; the reasons of a failure go to the console.
int export_packed(const char *gamedir);

// ".exe + game folder": exports/<name>/ holding the program, runtime/*.vek, game/ and the notices.
int export_folder(const char *gamedir);

// ---- The Android export (apk.cpp; see apk.h) ----

// The derived default package name into a 120-byte buffer (android_package_from with the game's
// Company, ProductName and name).
void android_package(char out[120]);
// The whole Android export; reports on the console.
void export_apk();
