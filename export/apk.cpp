// apk.cpp - The Android package export: the checks, the package name, the pack, the icons, the
// template's entries in their order, the user's key, and the signed package written out.
#include "apk.h"

#include "axml.h"
#include "der.h"
#include "exporter.h"

#include "console.h"
#include "files.h"
#include "online.h"
#include "onlinejob.h"
#include "props.h"
#include "raylib.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"
#include "writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds a signed package by rebuilding the entries of a template zip around the game's own data;
// nothing is compiled. export_apk drives the work: it settles the names and the version code, gets
// the pack and the icons into memory, then passes the template through reading, rebuilding,
// zipping and signing. Entries read from the template point into its bytes, so that buffer has to
// live until the zip is written. The helpers answer 1 or 0 and leave the reason in err, and
// export_apk turns the first failure into one console message.
const char *const kApkTemplate = "vekgame.apk";
// May be null: export_apk tests it before both calls and then exports without saving.
int (*g_apk_save_game)() = engine_save_world;
const int kApkIconSizes[5] = {48, 72, 96, 144, 192};

namespace {

// The index is the density used by icon_slot, kApkIconSizes and the first index of ApkIcons::png,
// so the order must stay the same in all of them.
const char *const kDensities[5] = {"mipmap-mdpi", "mipmap-hdpi", "mipmap-xhdpi", "mipmap-xxhdpi", "mipmap-xxxhdpi"};
// The index is the icon kind, the second index of ApkIcons::png: apk_icons_make fills the kinds in
// this order.
const char *const kIconFiles[3] = {"ic_launcher.png", "ic_launcher_foreground.png", "ic_launcher_background.png"};
const char *const kKeyFile = "vek_android_key.txt";
// Android refuses version codes above this.
constexpr double kMaxVersionCode = 2100000000;

void say(int level, const std::string &text) { con_add(level, text.c_str()); }

// Compares byte ranges instead of calling isalpha, so the C locale has no say and bytes of
// non-ASCII characters count as neither letter nor digit.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Appends "." and the cleaned part to s while there is room (see android_package_from).
void add_part(std::string &s, const char *text, char nothing) {
  // One round of the loop below can add two characters, a 'g' and a digit. Starting it at 117
  // bytes at most keeps the name within 119, which with the NUL fills the caller's 120.
  if (s.size() > 117) return;
  s += '.';
  bool kept = false;
  for (const char *p = text ? text : ""; *p; p++) {
    char c = *p;
    // Other characters vanish without a replacement: "2D Game!" becomes ".g2dgame".
    if (!ascii_letter(c) && !ascii_digit(c)) continue;
    if (s.size() > 117) break;
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (!kept && ascii_digit(c)) s += 'g'; // a part must start with a letter
    s += c;
    kept = true;
  }
  if (kept) return;
  // A dot whose part found no room would leave a name ending with a dot.
  if (s.size() > 117) s.pop_back();
  else s += nothing;
}

// Which launcher icon an entry is: 1 with the density (0 mdpi .. 4 xxxhdpi) and the kind (0
// legacy, 1 foreground, 2 background) for res/<density>[-...]/ic_launcher*.png.
int icon_slot(const char *name, int *density, int *kind) {
  if (strncmp(name, "res/", 4) != 0) return 0;
  const char *folder = name + 4, *slash = strchr(folder, '/');
  // Exactly one folder may stand between res/ and the file name; a deeper path is no icon slot.
  if (!slash || strchr(slash + 1, '/')) return 0;
  *kind = -1;
  for (int k = 0; k < 3; k++)
    if (strcmp(slash + 1, kIconFiles[k]) == 0) *kind = k;
  if (*kind < 0) return 0;
  // From the longest name down, so that mipmap-xxxhdpi-v4 is not taken for another density.
  for (int d = 4; d >= 0; d--) {
    const size_t n = strlen(kDensities[d]);
    // The character after the density must end the folder name or start a further qualifier.
    // "res/mipmap-hdpi-v4/ic_launcher.png" therefore gives density 1 and kind 0.
    if (strncmp(folder, kDensities[d], n) == 0 && (folder[n] == '-' || folder[n] == '/')) {
      *density = d;
      return 1;
    }
  }
  return 0;
}

// Copies the encoded picture into a vector, so that raylib's buffer can be released here. An empty
// result means that encoding failed; apk_icons_make tests for that.
std::vector<uint8_t> png_bytes(const Image &img) {
  int size = 0;
  unsigned char *data = ExportImageToMemory(img, ".png", &size);
  std::vector<uint8_t> out;
  if (data && size > 0) out.assign(data, data + size);
  MemFree(data);
  return out;
}

// 1 when a and b name the same file.
bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  // Device and inode together identify a file, so two spellings of one path still match. A path
  // that can't be examined matches nothing.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool read_whole(const char *path, std::vector<uint8_t> &out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  bool ok = fseek(f, 0, SEEK_END) == 0;
  const long n = ok ? ftell(f) : -1;
  ok = ok && n >= 0 && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    // A file too large for memory becomes an ordinary failure here, and the stream still gets
    // closed below.
    try {
      out.resize((size_t)n);
    } catch (const std::bad_alloc &) {
      ok = false;
    }
  }
  ok = ok && fread(out.data(), 1, out.size(), f) == out.size();
  fclose(f);
  return ok;
}

// Writes the game's pack into the new file tmp and reads it back. 1, or 0 with err.
int make_pack(const char *gamedir, const std::string &tmp, std::vector<uint8_t> &pack, std::string &err) {
  // O_NOFOLLOW makes the open fail when tmp is a symbolic link, instead of emptying the file it
  // points to.
  const int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  FILE *f = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
  if (!f) {
    // A failed fdopen leaves the descriptor open and owned by this function; after a successful
    // one, fclose closes it.
    if (fd >= 0) close(fd);
    err = "Couldn't write " + tmp;
    return 0;
  }
  std::vector<std::string> paths, names;
  int ok = export_pack_files(gamedir, &paths, &names, &err);
  // A game folder holding exports/ would otherwise pack the file being written.
  for (size_t i = paths.size(); i-- > 0;)
    if (same_file(paths[i], tmp)) paths.erase(paths.begin() + (ptrdiff_t)i), names.erase(names.begin() + (ptrdiff_t)i);
  if (ok) {
    std::vector<const char *> p, n;
    // The arrays borrow the strings' characters, so they are filled only after the erasing above,
    // and paths and names must stay unchanged until the pack is written.
    for (size_t i = 0; i < paths.size(); i++) p.push_back(paths[i].c_str()), n.push_back(names[i].c_str());
    char text[300] = "";
    ok = vfs_append_pack(f, p.data(), n.data(), (int)p.size(), text, sizeof text);
    if (!ok) err = text[0] ? text : "Couldn't pack the game.";
  }
  // Closing flushes the last buffered bytes, so a full disk may show only here. It also has to
  // come before the read by path below, which would otherwise miss those bytes.
  if (fclose(f) != 0 && ok) ok = 0, err = "Couldn't pack the game.";
  if (ok && !read_whole(tmp.c_str(), pack)) ok = 0, err = "Couldn't pack the game.";
  // Removed after success and failure alike: from here on the pack lives only in memory.
  unlink(tmp.c_str());
  return ok;
}

// Writes bytes as path through a temporary file beside it, so that a failed write leaves the
// last good package as it was. 1, or 0 with err.
int write_package(const std::string &path, const ByteBuf &bytes, std::string &err) {
  std::string tmp = path + ".part-XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    err = "couldn't write " + path;
    return 0;
  }
  // mkstemp creates the file with access for its owner only; this gives it the usual rights of a
  // readable file.
  fchmod(fd, 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // write may take fewer bytes than asked, hence the loop. An error just ends it, and the count
    // compared below reveals the shortfall.
    if (n <= 0) break;
    done += (size_t)n;
  }
  const bool closed = close(fd) == 0;
  if (done != bytes.size() || !closed) {
    unlink(tmp.c_str());
    err = "couldn't write all of " + path + " (is the disk full?)";
    return 0;
  }
  // Both names are in the same folder, so the rename replaces an older package in one step.
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    err = "couldn't write " + path;
    return 0;
  }
  return 1;
}

} // namespace

// ---- Names ----

const char *apk_package_problem(const char *name) {
  // The reasons carry no final full stop, because export_apk puts them inside a sentence and adds
  // it.
  if (!name || !*name) return "the package name is empty (like com.yourname.yourgame)";
  if (strlen(name) > 100) return "the package name is too long";
  bool dotted = false;
  for (size_t i = 0; name[i]; i++) {
    const char c = name[i];
    if (i == 0 || name[i - 1] == '.') {
      if (c == '.') return "the package name has an empty part";
      if (!ascii_letter(c)) return "each part of the package name must start with a letter";
    } else if (!ascii_letter(c) && !ascii_digit(c) && c != '_' && c != '.') {
      return "the package name can only have letters, numbers, _ and dots";
    }
    dotted = dotted || c == '.';
  }
  // The loop judges a dot only by the character after it, so "com." gets through and is caught
  // here.
  if (name[strlen(name) - 1] == '.') return "the package name can't end with a dot";
  if (!dotted) return "the package name needs at least two parts (like com.yourgame)";
  return nullptr;
}

// Company "Blue Fox" and product "2D Run" give "com.bluefox.g2drun"; with all three arguments null
// the result is "com.vek.g".
void android_package_from(const char *company, const char *product, const char *game_name, char out[120]) {
  std::string s = "com";
  add_part(s, company && *company ? company : "vek", 'n');
  add_part(s, product && *product ? product : game_name, 'g');
  memcpy(out, s.c_str(), s.size() + 1);
}

void android_package(char out[120]) {
  // The temporary strings live until the whole call has ended, so their c_str pointers stay valid
  // inside it.
  android_package_from(export_ps_text("Company").c_str(), export_ps_text("ProductName").c_str(), engine_gamename(),
                       out);
}

// ---- The package's pieces ----

int apk_icons_make(const char *path, ApkIcons *icons) {
  Image img = LoadImage(path);
  if (!img.data || img.width <= 0 || img.height <= 0) {
    UnloadImage(img);
    return 0;
  }
  ImageFormat(&img, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  int ok = 1;
  for (int d = 0; d < 5 && ok; d++) {
    // The adaptive layers are 9/4 of the launcher size and the picture fills their middle two
    // thirds. For 48 pixels, a is 108, i is 72 and the margin on each side is 18.
    const int s = kApkIconSizes[d], a = 9 * s / 4, i = 2 * a / 3;
    Image legacy = ImageCopy(img);
    ImageResize(&legacy, s, s);
    Image inner = ImageCopy(legacy);
    ImageResize(&inner, i, i);
    Image fore = GenImageColor(a, a, BLANK);
    const float at = (float)((a - i) / 2);
    ImageDraw(&fore, inner, {0, 0, (float)i, (float)i}, {at, at, (float)i, (float)i}, WHITE);
    Image back = GenImageColor(a, a, WHITE);
    icons->png[d][0] = png_bytes(legacy);
    icons->png[d][1] = png_bytes(fore);
    icons->png[d][2] = png_bytes(back);
    // A failure only clears ok, so the four images of this round are still unloaded before the
    // loop stops.
    for (int k = 0; k < 3; k++) ok = ok && !icons->png[d][k].empty();
    UnloadImage(legacy);
    UnloadImage(inner);
    UnloadImage(fore);
    UnloadImage(back);
  }
  UnloadImage(img);
  return ok;
}

std::string apk_assets_text(const ApkEntry *entry, time_t now) {
  std::vector<uint8_t> raw;
  bool read = false;
  // Entries are either deflated (8) or stored (0). If the old list can't be read, the result holds
  // just the time and the pack's line.
  if (entry->method == 8) read = apk_inflate(entry, raw);
  else if (entry->method == 0) raw.assign(entry->data, entry->data + entry->csize), read = true;
  std::string text = std::to_string((int32_t)(uint32_t)(uint64_t)now) + "\n";
  if (read) {
    const std::string old(raw.begin(), raw.end());
    const size_t nl = old.find('\n');
    if (nl != std::string::npos) text += old.substr(nl + 1);
  }
  // Keeps "game.pack" on a line of its own when the template's list lacks a final line break. text
  // is never empty here, as it starts with the time line.
  if (text.back() != '\n') text += '\n';
  return text + "game.pack\n";
}

int apk_rebuild(std::vector<ApkEntry> &tmpl, const char *package, const char *label, const char *version,
                int32_t versionCode, const ApkIcons *icons, std::vector<uint8_t> pack, time_t now,
                std::vector<ApkEntry> &out, std::string &err) {
  out.clear();
  // Each template entry yields at most one entry and the pack adds one more, so out never has to
  // reallocate while it is being filled.
  out.reserve(tmpl.size() + 2);
  bool assets = false, manifest = false;
  for (ApkEntry &e : tmpl) {
    int density, kind;
    // The old signature can't match the changed contents, and an old pack would leave two entries
    // with one name.
    if (strncmp(e.name, "META-INF/", 9) == 0 || strcmp(e.name, "assets/game.pack") == 0) continue;
    if (strcmp(e.name, "AndroidManifest.xml") == 0) {
      if (!axml_rewrite_entry(&e, package, label, version, versionCode, err)) return 0;
      out.push_back(std::move(e));
      manifest = true;
    } else if (icons && icon_slot(e.name, &density, &kind)) {
      // The entry is created in its final place first and filled there, because its data pointer
      // refers to its own bytes.
      out.emplace_back();
      if (!apk_entry_stored(&out.back(), e.name, icons->png[density][kind])) return err = kApkTooBig, 0;
    } else if (strcmp(e.name, "assets/vek_assets.txt") == 0) {
      const std::string text = apk_assets_text(&e, now);
      out.emplace_back();
      if (!apk_entry_stored(&out.back(), e.name, std::vector<uint8_t>(text.begin(), text.end())))
        return err = kApkTooBig, 0;
      assets = true;
    } else {
      out.push_back(std::move(e));
    }
  }
  // Without its manifest the package would carry none of the game's names: no phone takes it.
  if (!manifest) return err = kAxmlNotExpected, 0;
  if (!assets) return err = "the template has no assets/vek_assets.txt (rebuild it with build_android.bat)", 0;
  out.emplace_back();
  if (!apk_entry_stored(&out.back(), "assets/game.pack", std::move(pack))) return err = kApkTooBig, 0;
  return 1;
}

// ---- The export ----

void export_apk() {
  // The settings are copied out before the save below, which may change the instances. Neither ps
  // nor codeSlot is used again after it without a new lookup.
  Instance *ps = g_engine.game ? engine_service("PlayerSetup") : nullptr;
  const std::string icon = export_ps_text("Icon"), product = export_ps_text("ProductName"),
                    versionText = export_ps_text("Version");
  const int codeId = prop_intern("AndroidVersionCode");
  const PropSlot *codeSlot = ps && codeId >= 0 ? prop_get(ps, codeId) : nullptr;
  const double storedCode = codeSlot ? codeSlot->v[0] : 1;
  const char *gamedir = engine_gamedir();
  if (!g_engine.game || !gamedir || !*gamedir) {
    say(CON_INFO, "Open or create a game first.");
    return;
  }
  // Tested before the save and the packing, so a missing template costs no work and leaves the
  // game unsaved. It is tested again just before the read.
  if (!plat_exists(kApkTemplate)) {
    say(CON_ERROR, "Android export needs vekgame.apk next to Vek Studio (run build_android.bat).");
    return;
  }
  if (g_apk_save_game) g_apk_save_game();
  char name[128];
  export_name(name);

  char package[120];
  const std::string chosen = export_ps_text("AndroidPackage");
  // A chosen name cut here to 119 bytes is still over the limit of 100 in apk_package_problem, so
  // a shortened name is refused rather than used.
  if (!chosen.empty()) snprintf(package, sizeof package, "%s", chosen.c_str());
  else android_package(package);
  if (const char *problem = apk_package_problem(package)) {
    say(CON_ERROR, std::string("Package name ") + package + ": " + problem + ".");
    return;
  }

  // The folder has to exist before make_pack creates its temporary file in it.
  plat_mkdir("exports");
  std::vector<uint8_t> pack;
  std::string err;
  if (!make_pack(gamedir, std::string("exports/") + name + ".pack.tmp", pack, err)) {
    say(CON_ERROR, err);
    return;
  }

  const char *gameName = engine_gamename();
  const std::string label = !product.empty() ? product : gameName ? gameName : "";
  const std::string version = versionText.empty() ? "1.0" : versionText;
  // Fractions are dropped, so 3.7 asks for 3. Anything below 1, and also NaN, which fails both
  // comparisons, ends up as 1.
  const double asked = std::floor(storedCode);
  // A code past Android's limit (or past 32 bits, where the manifest's field ends) would make a
  // package no phone installs.
  if (asked > kMaxVersionCode) {
    say(CON_ERROR, "Android export: the version code is too big (Android allows at most 2100000000)");
    return;
  }
  const int32_t code = asked >= 1 ? (int32_t)asked : 1;

  ApkIcons icons;
  bool haveIcons = false;
  if (!icon.empty()) {
    const std::string path = std::string(gamedir) + "/" + icon;
    // An unusable icon doesn't stop the export: apk_rebuild then gets null and copies the
    // template's icons.
    haveIcons = icon.find("..") == std::string::npos && apk_icons_make(path.c_str(), &icons);
    if (!haveIcons) say(CON_WARN, "The icon " + icon + " couldn't be read: the app gets Vek's.");
  }

  // Steps from here on fail with "Android export: <reason>" and change nothing of the game.
  const std::string target = std::string("exports/") + name + ".apk";
  const char *keyPath = vek_user_file(kKeyFile);
  const std::string keyFile = keyPath ? keyPath : kKeyFile;
  std::vector<uint8_t> tmplBytes;
  std::vector<ApkEntry> tmpl, entries;
  RsaKey key;
  // Gives the key a defined content for apk_key_wipe, which runs even when an earlier step failed
  // and no key was loaded.
  memset(&key, 0, sizeof key);
  ByteBuf cert, zip, apk;
  uint32_t cdOffset = 0, cdSize = 0;
  int made = 0, ok = 1;
  if (!plat_exists(kApkTemplate)) ok = 0, err = std::string(kApkTemplate) + " is missing (run build_android.bat)";
  else if (!read_whole(kApkTemplate, tmplBytes)) ok = 0, err = std::string("couldn't read ") + kApkTemplate;
  // Each step runs only while ok holds, so err keeps the reason of the first failure.
  ok = ok && apk_zip_read(tmplBytes.data(), tmplBytes.size(), kApkTemplate, tmpl, err);
  ok = ok && apk_signing_key(keyFile.c_str(), online_random, time(nullptr), &key, cert, &made, err);
  ok = ok && apk_rebuild(tmpl, package, label.c_str(), version.c_str(), code, haveIcons ? &icons : nullptr,
                         std::move(pack), time(nullptr), entries, err);
  ok = ok && apk_zip_write(entries.data(), entries.size(), zip, &cdOffset, &cdSize, err);
  ok = ok && apk_sign_v2(&key, cert.data(), cert.size(), zip.data(), zip.size(), cdOffset, apk, err);
  // Not tied to ok, so a failed step can't skip the wipe. Signing was the last use of the key.
  apk_key_wipe(&key);
  ok = ok && write_package(target, apk, err);
  if (!ok) {
    say(CON_ERROR, "Android export: " + err);
    return;
  }

  if (made)
    say(CON_WARN, "A key for signing your Android apps was made: " + keyFile +
                      ". Keep a copy somewhere safe. Updates of your apps must be signed with it, or phones won't "
                      "install them.");
  // Looked up again: the save before the export may have changed the game's instances.
  ps = engine_service("PlayerSetup");
  if (PropSlot *slot = ps && codeId >= 0 ? prop_edit(ps, codeId) : nullptr) {
    // Set directly: an export is no edit the author would undo.
    slot->v[0] = (double)code + 1;
    // Saves the raised code, so that the next export carries a higher one: after a package with
    // code 3, the game holds 4.
    if (g_apk_save_game) g_apk_save_game();
  }
  char done[900];
  snprintf(done, sizeof done, "Exported %s (%s, version %s, %d). Copy it to a phone and open it to install.",
           target.c_str(), package, version.c_str(), (int)code);
  say(CON_INFO, done);
  if (g_export_show_folder) plat_open_folder("exports");
}
