// link.h - The studio link's file formats: the writers and readers behind link.cpp, apart from
// the program's state so that tests and the benchmark drive them.
//
// The studio and this program share only whole text files in studio_link/. Every file the studio
// reads whole (stats.txt, profile.txt, host.txt) is written beside and renamed into place, so a
// look at it never finds it half written; output.txt and problems.txt grow by whole records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The link folder, "studio_link" (relative to the working directory) unless a test moves it.
extern std::string g_link_dir;

// The link's clock in seconds (the monotonic clock unless a test sets its own): it times the
// half-second writes and the joiner's wait.
extern double (*g_link_clock)();

// The path of a link file: g_link_dir, "/", name.
std::string link_path(const char *name);

// Writes text to the link file name through name + ".tmp" and a rename. Answers 1, or 0 when it
// could not be written (the old file then stays as it was and the temporary file is removed).
int link_write_file(const char *name, const std::string &text);

// Appends text to out cut to at most max bytes without splitting a UTF-8 sequence. With flat set,
// every TAB, CR and LF becomes a blank (a field of a line-based file must stay one field); the
// record separator 0x1E always becomes a blank (it would end a record of output.txt or
// problems.txt early).
void link_field(std::string *out, const char *text, size_t max, int flat);

// ---- stats.txt ----

// The live numbers the studio's Stats view shows.
struct LinkStats {
  double fps;               // frames per second over the last period
  double frame, step, draw; // ms, the period's means
  long lua_kb;              // script memory in kilobytes
  long instances, parts, scripts;
  double time;              // seconds since the program started
};

// The nine "key value" lines and "END".
std::string link_stats_text(const LinkStats &s);

// ---- output.txt and problems.txt ----

enum {
  LINK_RECORD_MAX = 1024,           // message bytes kept of one console line (see link.cpp)
  LINK_OUTPUT_CAP = 4 * 1024 * 1024, // output.txt stops growing here
  LINK_PROBLEMS_CAP = 1024 * 1024,   // problems.txt stops growing here
};

// One record: the level, a TAB, the message (line feeds kept, 0x1E replaced, cut to
// LINK_RECORD_MAX bytes on a UTF-8 boundary) and 0x1E.
std::string link_record(int level, const char *text);

// ---- host_access.txt and host_mode.txt ----

// Who may join, as the studio's Publish dialog writes it: "%d\n%s\n%d\n".
struct LinkAccess {
  int32_t who;       // 0 everyone, 1 only the names, 2 everyone except the names, 3 friends only
  char names[600];   // the names as typed (each one passes vek_name_ok)
  int32_t max;       // the most players, the host included, 2..16
};

// Reads host_access.txt's text (n bytes, need not end with a zero). Answers 1 with *out filled,
// or 0 when the text is malformed (a first line that is not 0..3, a names line over 599 bytes or
// with a name that is not a username, a last line that is not 2..16, lines missing or beyond the
// third); *out is then untouched.
int link_parse_access(const char *text, size_t n, LinkAccess *out);

// host_mode.txt's way: 0 Wi-Fi only, 1 UPnP, 2 the tunnel; anything else (or no text) 0.
int link_parse_mode(const char *text);

// ---- host.txt ----

struct LinkHost {
  std::string code;    // the join code on this network
  std::string address; // the host's address and port
  int32_t state;       // 1 online, 0 checking, -2 ended by the service, other: Wi-Fi only
  std::string online;  // the online join code
  std::string why;     // the explanation
  int32_t tunnel;      // 1 when the online route is the tunnel
};

// The six lines, each field cut to the studio's size and made one line.
std::string link_host_text(const LinkHost &h);
// Reads host.txt's second line (the address) into *address. Answers 1 when it has one.
int link_host_address(const char *text, std::string *address);
