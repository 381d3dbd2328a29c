// publish.h - Publishing: the open game hosted live by the engine program, and the link files that say how.
#pragma once

#include <cstdint>
#include <string>

// The studio never hosts itself: the Publish dialog writes the author's choices into the link
// folder studio_link/ (host_mode.txt: the way of hosting; host_access.txt: who may join and the
// player limit), starts the engine program as the host, and reads back what it reports in
// host.txt (the join codes, whether the game is reachable online, and why not). The per-user
// profile vek_profile.txt holds the username ("user=", written by the player app) and the
// display name ("name=", written here). This file keeps the dialog's state and reads and
// writes those files; the dialog itself is the studio's.

enum { PUB_NAME_MAX = 30 };

struct PublishState {
  int32_t hosting = 0;     // 1 while the engine program started by Publish is the live host
  int32_t pubHow = -1;     // 0 Wi-Fi only, 1 online through the router, 2 through the tunnel; -1 unread
  int32_t pubAccess = -1;  // 0 everyone, 1 only the names, 2 all but the names, 3 friends; -1 unread
  int32_t pubMax = 16;     // the player limit with the host, 2..16
  char pubNames[600] = ""; // the names list as typed
  char pubUser[40] = "";   // the username from the profile
  char pubName[40] = "";   // the display name: from the profile once, then as edited
  int32_t nameLoaded = 0;
  double pubUserAt = 0, pubReadAt = 0; // clock times of the next profile and host.txt reads
  // What the engine program reports (host.txt)
  char pubCode[40] = "";
  char pubAddr[80] = "";
  int32_t pubState = 0;    // 1 online, 0 checking, -2 ended by the service, else Wi-Fi only
  char pubOnline[16] = "";
  char pubWhy[200] = "";
  int32_t pubTunnel = 0;
};
extern PublishState g_pub;

// The link folder's file name (in studio_link/ under the working directory).
std::string publish_link_file(const char *name);

// Reads the profile at time now when pubUserAt has come: pubUser every time (cleared first),
// pubName only the first time. The next read is a second later. Can't fail.
void publish_read_profile(double now);

// Reads host.txt when the time has passed pubReadAt (the next read half a second later). Lines
// that are missing leave their values as they were. Can't fail.
void publish_read_host(double now);

// The choices of the last start, read once: pubHow from host_mode.txt (0..2, else 0; missing 0),
// pubAccess, pubNames and pubMax from host_access.txt (pubAccess 0..3 else 0, pubMax only when
// 2..16; a missing file gives pubAccess 0 and leaves the rest). Only while they are unread (-1).
void publish_read_choices();

// Makes studio_link/ and writes host_access.txt ("%d\n%s\n%d\n": access, names, limit). A file
// that can't be written is not reported: the engine program then works with what it holds.
void publish_save_rules();

// Writes host_mode.txt ("%d\n"). Not reported either.
void publish_save_mode();

// Stores pubName as the profile's display name: every "name=" line replaced (one added at the
// end when there was none), every other line kept as it was (a CR before its end too), each
// line ended with "\n". Written to vek_profile.tmp, checked, and renamed over the profile, so a
// failure leaves the profile whole. Answers 1 when stored; 0 with the reason in *why.
int publish_store_name(std::string *why);

// Clears what host.txt told about the last run (before a new start).
void publish_clear_report();
