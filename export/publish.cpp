// publish.cpp - Publishing: the open game hosted live by the engine program, and the link files that say how.
#include "publish.h"

#include "files.h"
#include "onlinejob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

PublishState g_pub;

namespace {

const char *const kLink = "studio_link";

// The whole file; 0 when it is not there or can't be read.
int load(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  out->clear();
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) out->append(block, n);
  const int ok = !ferror(f);
  fclose(f);
  return ok;
}

// The lines of a text, each without its LF and, when drop_cr, without a CR before it.
std::vector<std::string> lines_of(const std::string &text, bool drop_cr) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (drop_cr && !line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

// Copies the value up to the first CR or LF into a buffer of size bytes.
void take(char *dst, size_t size, const std::string &value) {
  const size_t end = value.find_first_of("\r\n");
  snprintf(dst, size, "%s", value.substr(0, end).c_str());
}

// A whole decimal number (a sign allowed), else fallback.
long number(const std::string &text, long fallback) {
  char *end;
  const long v = strtol(text.c_str(), &end, 10);
  return end != text.c_str() ? v : fallback;
}

void write_link(const char *name, const std::string &text) {
  plat_mkdir(kLink);
  plat_write_file(publish_link_file(name).c_str(), text.data(), text.size());
}

} // namespace

std::string publish_link_file(const char *name) { return std::string(kLink) + "/" + name; }

void publish_read_profile(double now) {
  PublishState &p = g_pub;
  if (now < p.pubUserAt) return;
  p.pubUser[0] = 0;
  p.pubUserAt = now + 1;
  std::string text;
  if (!load(vek_user_file("vek_profile.txt"), &text)) return;
  for (const std::string &line : lines_of(text, false)) {
    if (line.compare(0, 5, "user=") == 0) take(p.pubUser, sizeof p.pubUser, line.substr(5));
    else if (line.compare(0, 5, "name=") == 0 && !p.nameLoaded) take(p.pubName, sizeof p.pubName, line.substr(5));
  }
  p.nameLoaded = 1;
}

void publish_read_host(double now) {
  PublishState &p = g_pub;
  if (now <= p.pubReadAt) return;
  p.pubReadAt = now + 0.5;
  std::string text;
  if (!load(publish_link_file("host.txt"), &text)) return;
  const std::vector<std::string> l = lines_of(text, true);
  if (l.size() > 0) take(p.pubCode, sizeof p.pubCode, l[0]);
  if (l.size() > 1) take(p.pubAddr, sizeof p.pubAddr, l[1]);
  if (l.size() > 2) p.pubState = (int32_t)number(l[2], p.pubState);
  if (l.size() > 3) take(p.pubOnline, sizeof p.pubOnline, l[3]);
  if (l.size() > 4) take(p.pubWhy, sizeof p.pubWhy, l[4]);
  if (l.size() > 5) p.pubTunnel = (int32_t)number(l[5], p.pubTunnel);
}

void publish_read_choices() {
  PublishState &p = g_pub;
  std::string text;
  if (p.pubHow == -1) {
    p.pubHow = 0;
    if (load(publish_link_file("host_mode.txt"), &text)) {
      const long v = number(text, 0);
      p.pubHow = v >= 0 && v <= 2 ? (int32_t)v : 0;
    }
  }
  if (p.pubAccess == -1) {
    p.pubAccess = 0;
    if (load(publish_link_file("host_access.txt"), &text)) {
      const std::vector<std::string> l = lines_of(text, true);
      const long a = l.size() > 0 ? number(l[0], 0) : 0;
      p.pubAccess = a >= 0 && a <= 3 ? (int32_t)a : 0;
      if (l.size() > 1) take(p.pubNames, sizeof p.pubNames, l[1]);
      const long m = l.size() > 2 ? number(l[2], 0) : 0;
      if (m >= 2 && m <= 16) p.pubMax = (int32_t)m;
    }
  }
}

void publish_save_rules() {
  const PublishState &p = g_pub;
  write_link("host_access.txt", std::to_string(p.pubAccess < 0 ? 0 : p.pubAccess) + "\n" + p.pubNames + "\n" +
                                   std::to_string(p.pubMax) + "\n");
}

void publish_save_mode() {
  char text[16];
  snprintf(text, sizeof text, "%d\n", g_pub.pubHow < 0 ? 0 : g_pub.pubHow);
  write_link("host_mode.txt", text);
}

int publish_store_name(std::string *why) {
  const std::string profile = vek_user_file("vek_profile.txt");
  const std::string line = std::string("name=") + g_pub.pubName;
  std::string text, out;
  struct stat st;
  if (stat(profile.c_str(), &st) == 0) {
    // A profile that is there but can't be read is never replaced: its other lines would be lost.
    if (!load(profile, &text)) {
      *why = "Couldn't read " + profile;
      return 0;
    }
    bool named = false;
    for (const std::string &l : lines_of(text, false)) {
      if (l.compare(0, 5, "name=") == 0) {
        out += line + "\n";
        named = true;
      } else {
        out += l + "\n";
      }
    }
    if (!named) out += line + "\n";
  } else {
    out = line + "\n";
  }
  // vek_profile.tmp beside the profile, then a rename over it (plat_write_file checks every
  // write and the sync before it renames).
  const size_t slash = profile.rfind('/');
  const std::string tmp = (slash == std::string::npos ? std::string() : profile.substr(0, slash + 1)) + "vek_profile.tmp";
  if (!plat_write_file(tmp.c_str(), out.data(), out.size()) || rename(tmp.c_str(), profile.c_str()) != 0) {
    unlink(tmp.c_str());
    *why = "Couldn't write " + profile;
    return 0;
  }
  return 1;
}

void publish_clear_report() {
  PublishState &p = g_pub;
  p.pubWhy[0] = p.pubOnline[0] = p.pubAddr[0] = p.pubCode[0] = 0;
  p.pubTunnel = 0;
  p.pubState = 0;
}
