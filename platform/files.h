// files.h - The studio's files and folders: opening them in the system's programs, the file picker, lists and copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every operation is synchronous, runs on the studio's one thread and reports failure by its
// result only (none shows a message). Outside programs (the code editor, the file manager, the
// file picker) are started with an argument vector, never through a shell, so no byte of a path
// is read as a command or an option.
//
// Name lists fill the caller's array of 64-byte slots. A name that does not fit a slot (64 bytes
// or more) is left out, never cut: a cut name would open, and later save, another folder.
// Symbolic links are in neither list and are never copied through, so no file from outside a
// game's folder reaches a copy or an export. Names come sorted by their bytes, so a list reads
// the same on every run.

// A name slot of a list.
typedef char PlatName[64];


// ---- Opening in the system's programs ----

// Opens the file in the outside code editor `code` when it is on PATH, otherwise (or when it
// can't be started) with `xdg-open`; the path is made absolute first. Answers 1 when an opener
// was started, 0 otherwise. Never waits for the opener (plat_open_reap collects it).
int plat_open_file(const char *path);

// Shows the folder in the file manager (`xdg-open` on its absolute path). 1 when started.
int plat_open_folder(const char *path);

// ---- The file picker ----

// Asks for an existing file. `filter` alternates labels and patterns separated by "|", e.g.
// "Pictures|*.png;*.jpg|All files|*.*". With the environment variable VEK_PICK_FILE set its value
// is the answer (empty: the user cancelled); otherwise the `zenity` picker is shown and waited
// for. Answers 1 with the chosen path in out (size bytes), else 0 with out empty; a path that
// does not fit out is refused, never cut. The working directory is unchanged.
int plat_pick_file(const char *title, const char *filter, char *out, int size);

// ---- Folders and lists ----

// Makes one folder (one level). 1 when made or when a folder of that name is already there; 0
// otherwise (a missing parent, a file of that name).
int plat_mkdir(const char *path);

// 1 when a file or a folder is there, else 0.
int plat_exists(const char *path);

// The sub-folders of `folder` whose names do not begin with ".", at most max, into slots. Answers
// the number written; 0 for a folder that isn't there.
int plat_list_dirs(const char *folder, PlatName *slots, int max);

// The plain files of `folder` (dot-names included), at most max, into slots. Answers the number
// written; 0 for a folder that isn't there.
int plat_list_files(const char *folder, PlatName *slots, int max);

// Every plain file and every sub-folder whose name does not begin with "." of `folder`, whatever
// their count and length, each list sorted by bytes; symbolic links are in neither. Answers 1
// when the whole folder was read, 0 otherwise (what was read is kept).
int plat_list_all(const char *folder, std::vector<std::string> *files, std::vector<std::string> *dirs);

// ---- Copies ----

// Writes size bytes of data to path through a temporary file in the same folder, synced and
// renamed into place, so a crash or a full disk leaves the old file whole. The file keeps its
// permission bits (a new one gets the usual ones). Answers 1 when the new file is in place; 0
// otherwise, and then no temporary file remains.
int plat_write_file(const char *path, const void *data, size_t size);

// Many files rewritten as one change (the studio's Replace all): each file's new bytes go to a
// temporary file beside it at once, and plat_batch_commit makes all of them durable with one flush
// of each file system they lie on, then renames each into place. Until the commit every old file
// is whole; a file whose write or flush failed keeps its old bytes and is named to the caller.
struct PlatWriteBatch {
  struct Item {
    std::string tmp, path;
  };
  std::vector<Item> items; // written, waiting for the commit
};
// Writes the new bytes of path to its temporary file. Answers 1 when they wait in the batch; 0
// when they could not be written (nothing remains of them; the old file is untouched).
int plat_batch_add(PlatWriteBatch *b, const char *path, const void *data, size_t size);
// Flushes the batch's files and renames each into place; the batch is empty afterwards. Answers
// how many are in place; the paths of the others are appended to failed (when given).
int plat_batch_commit(PlatWriteBatch *b, std::vector<std::string> *failed);
// Removes the batch's temporary files: every old file stays. Can't fail.
void plat_batch_abort(PlatWriteBatch *b);

// Copies the file `from` to `to` (its permission bits kept) through a temporary file in the
// target's folder, renamed over the target once everything is written and closed. Answers 1 on
// success; 0 when either side can't be opened or a write fails, and then the old target (if
// any) is untouched and no partial file remains.
int plat_copy_file(const char *from, const char *to);

// Copies the folder tree `from` into the folder `to` (made when missing; an existing one is
// copied into, files of the same names overwritten): every plain file on every level, whatever
// the names' lengths and counts; symbolic links are skipped. Answers the number of files
// copied, or -1 at the first failure (what was copied until then stays).
int plat_copy_tree(const char *from, const char *to);

// ---- System resources ----

// The interface font: DejaVu Sans in one of the folders distributions install it to. Null when
// it isn't there (the studio then uses its default font). The text lives as long as the program.
const char *plat_font_path();

// Writing resources into executables: pe.h.
