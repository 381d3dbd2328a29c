// exporter.cpp - Exporting the open game as a program that carries it, or as a program beside a copy of it.
#include "exporter.h"

#include "exeinfo.h"
#include "pe.h"

#include "console.h"
#include "files.h"
#include "instance.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The open-source notices of the libraries built into Vek (generated from
// studio/third_party_notices.txt).
extern const char VEK_LICENSES[];

namespace {

const char *const kNoPlayer = "Export needs vekplayer.exe or vekengine - build Vek with ./run.sh first.";
const char *const kNoGame = "Open or create a game first.";

void say(int level, const std::string &text) { con_add(level, text.c_str()); }

std::string ps_text(const char *property) { return export_ps_text(property); }

// The length test comes first because s.size() - n would wrap around for a text shorter than the
// tail. Letters must match exactly, so "A.EXE" doesn't end with ".exe".
bool ends_with(const std::string &s, const char *tail) {
  const size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// 1 when a and b are the same file (one file under two names).
bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  // Device and inode together identify a file whatever path leads to it. stat follows symbolic
  // links, so a link equals its target; a path that can't be read equals nothing.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// 1 when the folder inner lies inside (or is) the folder outer.
bool folder_inside(const std::string &inner, const std::string &outer) {
  // realpath resolves links and ".." but needs the path to exist: a missing folder gives null and
  // the answer false. Both results are malloc'd and freed below, where a null does no harm.
  char *a = realpath(inner.c_str(), nullptr), *b = realpath(outer.c_str(), nullptr);
  bool in = false;
  if (a && b) {
    // A common prefix isn't enough: "/a/game2" begins with "/a/game" but lies beside it, so the
    // next character must be the end or a slash. The root "/" already ends in its slash and is
    // matched apart.
    const size_t n = strlen(b);
    in = strncmp(a, b, n) == 0 && (a[n] == 0 || a[n] == '/' || (n == 1 && b[0] == '/'));
  }
  free(a);
  free(b);
  return in;
}

// Removes a folder tree made by this export (symbolic links removed, never followed).
void remove_tree(const std::string &dir) {
  // Read directly: the platform's lists leave out dot-names and links, which must go too.
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      struct stat st;
      // lstat looks at the link itself, so a link to a folder goes to unlink and the folder it
      // points to keeps its contents.
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remove_tree(path);
      else unlink(path.c_str());
    }
    closedir(d);
  }
  // rmdir takes only an empty folder, so the contents go first. An entry that couldn't be removed
  // leaves its folder standing, without a report.
  rmdir(dir.c_str());
}

int write_notices(const std::string &path) {
  return plat_write_file(path.c_str(), VEK_LICENSES, strlen(VEK_LICENSES));
}

// A new, unused name inside exports/ for a file or folder under construction.
std::string temp_name(const char *name, bool folder) {
  // mkdtemp and mkstemp overwrite the six X in place, so t holds the real name afterwards. Staying
  // inside exports/ lets the finished export be moved into place by a plain rename.
  std::string t = std::string("exports/.") + name + ".part-XXXXXX";
  if (folder) return mkdtemp(t.data()) ? t : "";
  // mkstemp also creates the file, which reserves the name; only the descriptor is given back
  // here. The caller has to unlink the file when the export fails.
  const int fd = mkstemp(t.data());
  if (fd < 0) return "";
  close(fd);
  return t;
}

// Common first steps of both exports: a game is open, the name, the player. 0 after reporting.
int export_begin(const char *gamedir, char name[128], std::string *player, int *windows) {
  if (!g_engine.game || !gamedir || !*gamedir) {
    say(CON_INFO, kNoGame);
    return 0;
  }
  export_name(name);
  if (!export_player(player, windows)) {
    say(CON_ERROR, kNoPlayer);
    return 0;
  }
  return 1;
}

} // namespace

// ---- Names and lists ----

std::string export_ps_text(const char *property) {
  Instance *ps = g_engine.game ? engine_service("PlayerSetup") : nullptr;
  const int id = prop_intern(property);
  // The id alone says nothing about this instance, so prop_get must find the property there before
  // P_str reads its text.
  if (!ps || id < 0 || !prop_get(ps, id)) return "";
  const char *s = P_str(ps, id);
  return s ? s : "";
}

void export_name_from(const char *property, const char *game_name, char out[128]) {
  const char *from = property && *property ? property : game_name ? game_name : "";
  // At most 127 bytes are taken, which leaves room for the 0 in out. The later steps replace or
  // shorten, and "Game" is short, so the limit holds to the end.
  std::string s(from, strnlen(from, 127));
  for (char &c : s) {
    // A plain char may be signed; without the cast the bytes of a UTF-8 letter would count as
    // below 32 and turn into "_".
    const unsigned char u = (unsigned char)c;
    if (u < 32 || strchr("\\/:*?\"<>|", c)) c = '_';
  }
  // Runs after the replacement: "My:Game?.exe" becomes "My_Game_.exe", then "My_Game_". One ending
  // is cut, so "a.exe.exe" gives "a.exe", and a mixed-case ".Exe" stays.
  if (s.size() > 4 && (ends_with(s, ".exe") || ends_with(s, ".EXE"))) s.resize(s.size() - 4);
  // A name of only dots would make the folder export's folder "exports/.." (the working
  // directory itself) or "exports/.".
  if (s.find_first_not_of('.') == std::string::npos) s = "Game";
  memcpy(out, s.c_str(), s.size() + 1);
}

void export_name(char out[128]) { export_name_from(ps_text("ExportFileName").c_str(), engine_gamename(), out); }

namespace {

constexpr size_t kPathMax = 899; // the longest path listed or walked into

// list_tree, counting the files and folders it left out for their paths' length in *long_paths.
int tree_walk(const std::string &folder, char ***list, int *count, int *long_paths) {
  std::vector<std::string> files, dirs;
  // A folder read only in part lowers the answer, but the names that did arrive are still listed.
  int ok = plat_list_all(folder.c_str(), &files, &dirs);
  for (const std::string &f : files) {
    if (f.size() > 8 && ends_with(f, ".deleted")) continue;
    const std::string path = folder + "/" + f;
    if (path.size() > kPathMax) {
      (*long_paths)++;
      continue;
    }
    char *copy = strdup(path.c_str());
    // The new array goes into grown first: when realloc fails, *list is still valid and stays the
    // caller's to free. Only the copy that never got into the list is freed here.
    char **grown = copy ? static_cast<char **>(realloc(*list, sizeof(char *) * (size_t)(*count + 1))) : nullptr;
    if (!grown) {
      free(copy);
      return 0;
    }
    *list = grown;
    (*list)[(*count)++] = copy;
  }
  for (const std::string &d : dirs) {
    // A folder whose path is too long counts once and isn't entered, however many files it holds.
    // One that fails to read sets ok to 0 while the folders after it are still walked.
    const std::string path = folder + "/" + d;
    if (path.size() > kPathMax) (*long_paths)++;
    else if (!tree_walk(path, list, count, long_paths)) ok = 0;
  }
  return ok;
}

} // namespace

int list_tree(const char *folder, char ***list, int *count) {
  int long_paths = 0;
  // The number of paths left out is dropped here, so the answer can be 1 with files missing.
  // export_pack_files calls tree_walk itself because it must know.
  return folder && tree_walk(folder, list, count, &long_paths);
}

void export_free_list(char **list, int count) {
  for (int i = 0; i < count; i++) free(list[i]);
  free(list);
}

int export_pack_files(const char *gamedir, std::vector<std::string> *paths, std::vector<std::string> *names,
                      std::string *err) {
  char **list = nullptr;
  // The walk appends to what it is given, so the list has to start as null with count 0, and again
  // before the second walk. long_paths runs on through both.
  int count = 0, ok = 1, long_paths = 0;
  // Without a runtime folder here the pack carries none, and the player uses its own.
  if (plat_exists("runtime") && !tree_walk("runtime", &list, &count, &long_paths)) ok = 0, *err = "Couldn't read runtime";
  for (int i = 0; i < count; i++) {
    if (!ends_with(list[i], ".vek")) continue;
    paths->push_back(list[i]);
    names->push_back(list[i]);
  }
  export_free_list(list, count);
  list = nullptr, count = 0;
  // The walk comes before the test of ok, so the game's files are listed even after a runtime
  // error, while *err keeps the first reason.
  if (!tree_walk(gamedir, &list, &count, &long_paths) && ok) ok = 0, *err = std::string("Couldn't read ") + gamedir;
  // A pack without some of its files is refused, not written with a gap.
  if (long_paths && ok) ok = 0, *err = std::string(gamedir) + " is too deep to pack (a path longer than 899 bytes)";
  size_t n = strlen(gamedir);
  while (n > 1 && gamedir[n - 1] == '/') n--;
  for (int i = 0; i < count; i++) {
    paths->push_back(list[i]);
    // With gamedir "games/foo", n is 9 and "games/foo/maps/a.vek" gets the pack name
    // "game/maps/a.vek". The slash test keeps the prefix from ending inside a longer folder name.
    const bool inside = strncmp(list[i], gamedir, n) == 0 && list[i][n] == '/';
    names->push_back(inside ? std::string("game") + (list[i] + n) : std::string(list[i]));
  }
  export_free_list(list, count);
  return ok;
}

// ---- The player ----

int export_player(std::string *path, int *windows) {
  // A Windows player in the working directory wins over everything below, VEK_ENGINE included.
  for (const char *exe : {"vekplayer.exe", "vekengine.exe"}) {
    if (plat_exists(exe)) {
      *path = exe;
      *windows = 1;
      return 1;
    }
  }
  *windows = 0;
  const char *env = getenv("VEK_ENGINE");
  if (env && *env) {
    *path = env;
  } else {
    char self[4096];
    // readlink adds no 0 at the end, so one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 0;
    self[n] = 0;
    // The cut keeps the last slash: "/opt/vek/studio" gives "/opt/vek/vekengine".
    std::string p = self;
    *path = p.substr(0, p.rfind('/') + 1) + "vekengine";
  }
  struct stat st;
  // *path is filled in even when the answer is 0, so callers must go by the answer.
  return stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- The exports ----

int g_export_show_folder = 1;

void export_details(const char *exe_path, const char *name, const char *shown) {
  std::string product = ps_text("ProductName");
  if (product.empty()) product = engine_gamename();
  const std::string icon = ps_text("Icon");
  std::string icon_path;
  // An empty icon text, or one holding "..", is passed over without a warning; icon_path stays
  // empty and only the version block is written.
  if (!icon.empty() && icon.find("..") == std::string::npos) {
    icon_path = std::string(engine_gamedir()) + "/" + icon;
    if (!plat_exists(icon_path.c_str())) {
      say(CON_WARN, "The icon " + icon + " isn't in the game folder; exporting without it.");
      icon_path.clear();
    }
  }
  char file_name[200];
  snprintf(file_name, sizeof file_name, "%s.exe", name);
  char err[300];
  if (!exeinfo_write(exe_path, icon_path.c_str(), product.c_str(), ps_text("Company").c_str(),
                     ps_text("Version").c_str(), file_name, err, sizeof err)) {
    // The platform layer names the file it was given: the temporary one, which the author never sees.
    std::string text = err;
    // Without a shown name, at becomes npos and the text stays as it is.
    const size_t at = shown ? text.find(exe_path) : std::string::npos;
    if (at != std::string::npos) text.replace(at, strlen(exe_path), shown);
    say(CON_WARN, text + " - exported without the icon and details.");
  }
}

int export_packed(const char *gamedir) {
  char name[128];
  std::string player;
  int windows;
  if (!export_begin(gamedir, name, &player, &windows)) return 0;
  const std::string target = std::string("exports/") + name + (windows ? ".exe" : "");
  const std::string busy = "Couldn't write " + target + " (is the exported game still running?)";
  // The answer isn't needed: without the folder temp_name returns "" and the export stops there.
  plat_mkdir("exports");
  const std::string tmp = temp_name(name, false);
  if (tmp.empty() || !plat_copy_file(player.c_str(), tmp.c_str())) {
    if (!tmp.empty()) unlink(tmp.c_str());
    say(CON_ERROR, busy);
    return 0;
  }
  // Resources go in before the pack is appended, because the pack starts at whatever end of file
  // this step leaves.
  if (windows) export_details(tmp.c_str(), name, target.c_str());

  std::vector<std::string> paths, names;
  std::string err;
  // paths and names run in parallel, so the loop below erases the same index from both, going
  // backwards so that no entry still to be checked moves.
  int ok = export_pack_files(gamedir, &paths, &names, &err);
  // A game folder holding exports/ would otherwise pack the file being written.
  for (size_t i = paths.size(); i-- > 0;)
    if (same_file(paths[i], tmp)) paths.erase(paths.begin() + (ptrdiff_t)i), names.erase(names.begin() + (ptrdiff_t)i);
  if (ok) {
    // "r+b" keeps the copied player's bytes; "wb" would empty the file.
    FILE *f = fopen(tmp.c_str(), "r+b");
    if (!f) {
      ok = 0, err = "Couldn't open " + target;
    } else {
      // These pointers look into the strings of paths and names, which must not change until
      // vfs_append_pack returns.
      std::vector<const char *> p, n;
      for (size_t i = 0; i < paths.size(); i++) p.push_back(paths[i].c_str()), n.push_back(names[i].c_str());
      char text[300] = "";
      ok = fseek(f, 0, SEEK_END) == 0 && vfs_append_pack(f, p.data(), n.data(), (int)p.size(), text, sizeof text);
      // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
      // An earlier reason in text is kept.
      if (fclose(f) != 0 && ok) ok = 0, snprintf(text, sizeof text, "Couldn't write the .exe (is the disk full?)");
      if (!ok) err = text[0] ? text : "Couldn't write the .exe (is the disk full?)";
    }
  }
  // The checksum covers the pack too. A player that is no PE image got no resources either
  // and keeps its bytes.
  if (ok && windows) plat_pe_fix_checksum(tmp.c_str());
  // mkstemp creates files without execute permission, which a Linux program needs in order to
  // start.
  if (ok && !windows) ok = chmod(tmp.c_str(), 0755) == 0;
  if (ok) {
    // rename replaces an existing file in one step but can't replace a folder, so that case is
    // found first and gets its own message.
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ok = 0, err = "Couldn't write " + target + ": a folder of that name is in the way.";
    else if (rename(tmp.c_str(), target.c_str()) != 0) ok = 0, err = busy;
  }
  if (!ok) {
    unlink(tmp.c_str());
    say(CON_ERROR, err);
    return 0;
  }
  // The program is already in place, so missing notices only bring a warning here; in
  // export_folder they make the export fail.
  if (!write_notices("exports/THIRD_PARTY_NOTICES.txt")) say(CON_WARN, "Couldn't write exports/THIRD_PARTY_NOTICES.txt");
  say(CON_INFO, "Exported " + target + " - one file with everything inside. Send that " +
                    (windows ? ".exe" : "file") + " to share the game (with THIRD_PARTY_NOTICES.txt).");
  if (g_export_show_folder) plat_open_folder("exports");
  return 1;
}

int export_folder(const char *gamedir) {
  char name[128];
  std::string player;
  int windows;
  if (!export_begin(gamedir, name, &player, &windows)) return 0;
  const std::string folder = std::string("exports/") + name;
  if (!plat_mkdir("exports")) {
    say(CON_ERROR, "Couldn't make the folder " + folder);
    return 0;
  }
  const std::string tmp = temp_name(name, true);
  if (tmp.empty()) {
    say(CON_ERROR, "Couldn't make the folder " + folder);
    return 0;
  }
  const std::string exe = std::string(name) + (windows ? ".exe" : "");
  // err is also the state of the export: empty means all went well so far, and each later step
  // runs only while it is empty.
  std::string err;
  if (!plat_copy_file(player.c_str(), (tmp + "/" + exe).c_str())) {
    err = "Couldn't write " + folder + "/" + exe + " (is the exported game still running?)";
  } else {
    if (windows) export_details((tmp + "/" + exe).c_str(), name, (folder + "/" + exe).c_str());
    std::vector<std::string> files;
    if (!plat_mkdir((tmp + "/runtime").c_str())) err = "Couldn't make the folder " + folder + "/runtime";
    else if (plat_exists("runtime") && !plat_list_all("runtime", &files, nullptr)) err = "Couldn't read runtime";
    for (size_t i = 0; err.empty() && i < files.size(); i++) {
      if (files[i].size() <= 3 || !ends_with(files[i], ".vek")) continue;
      const std::string from = "runtime/" + files[i];
      if (!plat_copy_file(from.c_str(), (tmp + "/runtime/" + files[i]).c_str())) err = "Couldn't copy " + from;
    }
    // The test needs tmp on disk, as folder_inside answers false for a missing folder. A copy into
    // a folder below its own source would meet its own output.
    if (err.empty() && folder_inside(tmp, gamedir))
      err = "Couldn't copy the game's files: the exports folder lies inside the game's folder.";
    else if (err.empty() && plat_copy_tree(gamedir, (tmp + "/game").c_str()) < 0)
      err = "Couldn't copy the game's files.";
    if (err.empty() && !write_notices(tmp + "/THIRD_PARTY_NOTICES.txt"))
      err = "Couldn't write " + folder + "/THIRD_PARTY_NOTICES.txt";
  }
  // The whole folder takes the place of the last export; that one is removed only afterwards.
  std::string old;
  struct stat st;
  // lstat makes a symbolic link of that name count as something in the way, even when it points to
  // a folder.
  if (err.empty() && lstat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      err = "Couldn't write " + folder + ": a file of that name is in the way.";
    } else {
      // temp_name leaves an empty folder under the new name, and rename may replace an empty
      // folder, so the last export moves onto it.
      old = temp_name(name, true);
      if (old.empty() || rename(folder.c_str(), old.c_str()) != 0) {
        err = "Couldn't replace " + folder + " (is the exported game still running?)";
        // The move failed, so just the empty placeholder goes. Clearing old keeps the steps below
        // from restoring or deleting anything.
        if (!old.empty()) rmdir(old.c_str());
        old.clear();
      }
    }
  }
  if (err.empty() && rename(tmp.c_str(), folder.c_str()) != 0) {
    err = "Couldn't make the folder " + folder;
    // The last export goes back to its name. old is cleared even if that fails, so the export is
    // left under its temporary name and not deleted.
    if (!old.empty()) rename(old.c_str(), folder.c_str());
    old.clear();
  }
  // old is still set only when the new folder has taken its place.
  if (!old.empty()) remove_tree(old);
  if (!err.empty()) {
    remove_tree(tmp);
    say(CON_ERROR, err);
    return 0;
  }
  say(CON_INFO, "Exported to " + folder + " - run " + exe + " there. Zip that folder to share the game.");
  if (g_export_show_folder) plat_open_folder(folder.c_str());
  return 1;
}
