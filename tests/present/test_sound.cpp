// test_sound.cpp - Sounds on a running engine with SDL's disk output (never a sound card): volume,
// SoundGroups, roll-off and pan, speed, seeking, commands, the read-only properties and events,
// PlayOnRemove, the two warnings, packed games; and the sound effects: each effect on known
// signals, the slots (four effects a Sound, sixteen Sounds, Priority order, defaults for values
// that are not numbers) and type changes while the audio thread plays.
#include "sound.h"
#include "soundfx.h"

#include "console.h"
#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "prelude.h"
#include "present_engine.h"
#include "props.h"
#include "running_game.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A mono 16-bit 48000 Hz WAV of frames frames, every sample 0.5 (16384 / 32768).
std::string wav_bytes(int frames) {
  auto u16 = [](std::string &s, unsigned v) { s += char(v & 0xff), s += char((v >> 8) & 0xff); };
  auto u32 = [&](std::string &s, unsigned v) { u16(s, v & 0xffff), u16(s, v >> 16); };
  std::string b = "RIFF";
  u32(b, 36 + frames * 2);
  b += "WAVEfmt ";
  u32(b, 16), u16(b, 1), u16(b, 1), u32(b, 48000), u32(b, 96000), u16(b, 2), u16(b, 16);
  b += "data";
  u32(b, frames * 2);
  for (int i = 0; i < frames; i++) u16(b, 16384);
  return b;
}

std::vector<std::string> g_warnings;
void record(int level, const char *text) {
  if (level == CON_WARN) g_warnings.push_back(text);
}

// A running engine on a scratch game whose folder holds tone.wav (0.1 s), long.wav (1 s) and
// bad.wav (not audio), with the audio side open on SDL's disk output.
struct Sounds : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  // The listener at the origin looking down -Z: +X is the camera's right.
  Camera3D cam = {{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};

  void SetUp() override {
    running_game_start(*this, &L, "vek_sound_test_", "sounds");
    ASSERT_EQ(audioOk, 1);
    scratch_write(game + "/tone.wav", wav_bytes(4800));
    scratch_write(game + "/long.wav", wav_bytes(48000));
    scratch_write(game + "/bad.wav", "RIFF this is not a sound file at all");
    g_con_hook = record;
    g_warnings.clear();
  }
  void TearDown() override {
    g_con_hook = nullptr;
    running_game_stop(*this);
  }

  static void open_audio(const char *file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file, 1);
    ASSERT_EQ(fxs_init(), 1);
  }

  Instance *make_inst(const char *cls, Instance *parent, const char *name = nullptr) {
    Instance *inst = inst_create(L, cls, name);
    if (parent) set_parent_raw(L, inst, parent);
    lua_pop(L, 1);
    return inst;
  }
  Instance *sound(const char *id, Instance *parent = nullptr, const char *name = nullptr) {
    Instance *s = make_inst("Sound", parent ? parent : g_engine.workspace, name);
    set_str(s, "SoundId", id);
    return s;
  }
  Instance *part_at(float x, float y, float z) {
    Instance *p = make_inst("Part", g_engine.workspace);
    p->position[0] = x, p->position[1] = y, p->position[2] = z;
    return p;
  }
  static PropSlot *slot(Instance *inst, const char *prop) {
    PropSlot *s = prop_edit(inst, prop_intern(prop));
    EXPECT_NE(s, nullptr) << inst->class_name << "." << prop;
    return s;
  }
  static void set(Instance *inst, const char *prop, double v) {
    if (PropSlot *s = slot(inst, prop)) s->v[0] = v;
  }
  static double get(Instance *inst, const char *prop) { return P_num(inst, prop_intern(prop)); }
  void set_str(Instance *inst, const char *prop, const char *text) {
    prop_set_string(inst, prop_slot(inst, prop_intern(prop)), text);
  }

  void frame() {
    frontend_begin(cam);
    fxs_update(cam);
  }
  // Frames until done() holds, letting the disk output play between them; false when it never
  // does within a generous bound (a failure, not a measure of speed).
  template <class F> bool frames_until(F done) {
    for (int i = 0; i < 4000; i++) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  static SoundPlayback *entry(const Instance *s) {
    for (int i = 0; i < nsnds; i++)
      if (snds[i].serial == s->serial && !snds[i].removed) return &snds[i];
    return nullptr;
  }
  static SoundPlayback *any_entry(int serial) {
    for (int i = 0; i < nsnds; i++)
      if (snds[i].serial == serial) return &snds[i];
    return nullptr;
  }

  // Runs script text as a studio command would; "" when it ran through.
  std::string run(const std::string &code) { return present_run(code); }
};

// ---- Volume, groups, speed ----

TEST_F(Sounds, VolumeAndGroupVolumeGiveTheStreamsGain) {
  // Gain = 1.5 x min(Volume, 10), 0 below 0; a group multiplies by 2 x min(its Volume, 10), or
  // silences below 0. A value that is not a number counts as 0.
  struct Case {
    double volume;
    double group;  // -9 for no group
    float gain;
  } cases[] = {
      {20, -9, 15},     {-1, -9, 0},  {0.5, -9, 0.75}, {10, -9, 15}, {kNaN, -9, 0}, {kInf, -9, 0},
      {1, 0.5, 1.5},    {1, 20, 30},  {1, -0.1, 0},    {1, kNaN, 0}, {2, 1, 6},
  };
  std::vector<Instance *> made;
  for (const Case &c : cases) {
    Instance *s = sound("tone.wav");
    set(s, "Volume", c.volume);
    if (c.group != -9) {
      Instance *g = make_inst("SoundGroup", g_engine.workspace);
      set(g, "Volume", c.group);
      slot(s, "SoundGroup")->ref = g;
    }
    made.push_back(s);
  }
  frame();
  for (size_t i = 0; i < made.size(); i++) {
    SoundPlayback *e = entry(made[i]);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->volume, cases[i].gain) << "Volume " << cases[i].volume << " group " << cases[i].group;
    EXPECT_FLOAT_EQ(e->pan, 0.5f);  // not anchored: flat
  }
}

TEST_F(Sounds, PlaybackSpeedIsLimitedAndNotANumberPlaysAtOne) {
  struct Case {
    double speed;
    float pitch;
  } cases[] = {{0, 0.05f}, {50, 10}, {2, 2}, {-3, 0.05f}, {kNaN, 1}, {kInf, 1}, {-kInf, 1}, {0.05, 0.05f}};
  std::vector<Instance *> made;
  for (const Case &c : cases) {
    made.push_back(sound("tone.wav"));
    set(made.back(), "PlaybackSpeed", c.speed);
  }
  frame();
  for (size_t i = 0; i < made.size(); i++)
    EXPECT_FLOAT_EQ(entry(made[i])->pitch, cases[i].pitch) << "PlaybackSpeed " << cases[i].speed;
}

// ---- Roll-off and pan ----

TEST_F(Sounds, RollOffByModeAndDistance) {
  // Volume 1 gives 1.5 before distance. Between min and max, x = 1 - (d - min) / (max - min):
  // Linear x, LinearSquare x^2, InverseTapered x min / d; Inverse (and any other mode) min / d.
  // Parts lie straight ahead (-Z), so none of this depends on the pan.
  struct Case {
    double mode, min, max, d;
    double factor;
  } cases[] = {
      {1, 10, 110, 60, 0.5},                       // Linear halves half-way
      {0, 10, 10000, 20, 0.5},                     // Inverse at twice the minimum
      {2, 10, 110, 60, 0.25},                      // LinearSquare
      {3, 10, 110, 60, 0.5 * 10 / 60.0},           // InverseTapered
      {1, 10, 110, 5, 1},                          // inside the minimum: full
      {1, 10, 110, 110, 0},                        // at the maximum: silent
      {0, 10, 110, 200, 0},                        // beyond it
      {0, 0, 10000, 0.02, 0.5},                    // a minimum of 0 acts as 0.01
      {0, 10, 5, 10.5, 0},                         // a maximum below the minimum silences beyond it
      {0, 10, 5, 9, 1},                            // ... and not within it
      {7, 10, 10000, 40, 0.25},                    // an unknown mode rolls off as Inverse
      {kNaN, 10, 10000, 40, 0.25},                 // so does a mode that is not a number
      {1.9, 10, 110, 60, 0.5},                     // the mode is truncated
      {0, kNaN, 10000, 0.02, 0.5},                 // a minimum that is not a number acts as 0.01
      {1, 10, kNaN, 10.5, 0},                      // a maximum that is not a number as the minimum
      {1, 10, kInf, 1e6, 1},                       // x tends to 1 with no end
  };
  std::vector<Instance *> made;
  for (const Case &c : cases) {
    Instance *s = sound("tone.wav", part_at(0, 0, static_cast<float>(-c.d)));
    set(s, "Volume", 1);
    set(s, "RollOffMode", c.mode);
    set(s, "RollOffMinDistance", c.min);
    set(s, "RollOffMaxDistance", c.max);
    made.push_back(s);
  }
  frame();
  for (size_t i = 0; i < made.size(); i++) {
    const Case &c = cases[i];
    EXPECT_NEAR(entry(made[i])->volume, 1.5 * c.factor, 1e-5)
        << "mode " << c.mode << " min " << c.min << " max " << c.max << " d " << c.d;
    EXPECT_FLOAT_EQ(entry(made[i])->pan, 0.5f);
  }
}

TEST_F(Sounds, PanFollowsTheCamerasRight) {
  // pan = 0.5 - 0.4 x (direction . camera right), centred within half a stud.
  struct Case {
    float x, y, z;
    float pan;
  } cases[] = {{5, 0, 0, 0.1f},  {-5, 0, 0, 0.9f}, {0.3f, 0, 0, 0.5f}, {0, 0, -5, 0.5f},
               {0, 5, 0, 0.5f},  {3, 0, -4, 0.5f - 0.4f * 0.6f},     {0, 0, 0, 0.5f}};
  std::vector<Instance *> made;
  for (const Case &c : cases) made.push_back(sound("tone.wav", part_at(c.x, c.y, c.z)));
  // An Attachment on a part anchors at its world point: 5 studs right of a part at the origin.
  Instance *att = make_inst("Attachment", part_at(0, 0, 0));
  PropSlot *p = slot(att, "Position");
  p->v[0] = 5, p->v[1] = 0, p->v[2] = 0;
  Instance *on_att = sound("tone.wav", att);
  // A Sound under a Folder has no anchor: flat and unattenuated.
  Instance *flat = sound("tone.wav", make_inst("Folder", g_engine.workspace));
  frame();
  for (size_t i = 0; i < made.size(); i++)
    EXPECT_NEAR(entry(made[i])->pan, cases[i].pan, 1e-6) << cases[i].x << "," << cases[i].y << "," << cases[i].z;
  EXPECT_NEAR(entry(on_att)->pan, 0.1f, 1e-6);
  EXPECT_FLOAT_EQ(entry(flat)->pan, 0.5f);
  EXPECT_FLOAT_EQ(entry(flat)->volume, 0.75f);
}

TEST_F(Sounds, ASoundToTheRightIsLouderInTheRightChannelWritten) {
  std::string path = root + "/out.raw";
  fxs_shutdown();
  open_audio(path.c_str());
  Instance *s = sound("tone.wav", part_at(5, 0, 0));
  set(s, "Playing", 1);
  ASSERT_TRUE(frames_until([&] { return get(s, "Playing") == 0; }));
  fxs_shutdown();  // closes the device: everything mixed is in the file
  std::string raw = scratch_read(path);
  ASSERT_GE(raw.size(), 4800u * 8);
  const float *f = reinterpret_cast<const float *>(raw.data());
  double left = 0, right = 0;
  for (size_t i = 0; i < raw.size() / 8; i++) left += std::fabs(f[2 * i]), right += std::fabs(f[2 * i + 1]);
  // Pan 0.1 leaves the left channel sin(0.1 x pi/2) and the right sin(0.9 x pi/2) of the level.
  ASSERT_GT(right, 0);
  EXPECT_NEAR(left / right, std::sin(0.05 * M_PI) / std::sin(0.45 * M_PI), 1e-3);
}

// ---- Seeking, commands ----

TEST_F(Sounds, TimePositionSeeksOnlyWhenMovedFurtherThanADrift) {
  // The Sounds stand loaded at 0 and not playing. The 1 s clip limits a seek to [0, 1].
  struct Case {
    double to;
    bool seeks;
    float played;  // where the stream stands afterwards
  } cases[] = {{0.05, false, 0}, {0.1, true, 0.1f}, {0.5, true, 0.5f}, {-0.5, true, 0}, {99, true, 1},
               {kNaN, false, 0}};
  std::vector<Instance *> made;
  for (size_t i = 0; i < std::size(cases); i++) made.push_back(sound("long.wav"));
  frame();
  for (size_t i = 0; i < made.size(); i++) set(made[i], "TimePosition", cases[i].to);
  frame();
  for (size_t i = 0; i < made.size(); i++) {
    SoundPlayback *e = entry(made[i]);
    SCOPED_TRACE(cases[i].to);
    if (cases[i].seeks) EXPECT_FLOAT_EQ(e->position, static_cast<float>(cases[i].to));
    else EXPECT_EQ(e->position, 0);
    EXPECT_NEAR(GetMusicTimePlayed(e->music), cases[i].played, 1e-6);
  }
}

TEST_F(Sounds, CommandsDriveTheStreamAndPlayingFollows) {
  struct Step {
    const char *cmd;
    int playing, paused;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"play", {{"play", 1, 0}}},
      {"pause then resume", {{"play", 1, 0}, {"pause", 0, 1}, {"resume", 1, 0}}},
      {"stop", {{"play", 1, 0}, {"stop", 0, 0}}},
      {"resume when not paused starts", {{"play", 1, 0}, {"stop", 0, 0}, {"resume", 1, 0}}},
      {"unknown text", {{"play", 1, 0}, {"jump", 1, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Instance *s = sound("long.wav");
    for (const Step &st : c.steps) {
      fxs_command(s, st.cmd);
      SoundPlayback *e = entry(s);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->playing, st.playing) << st.cmd;
      EXPECT_EQ(e->paused, st.paused) << st.cmd;
      EXPECT_EQ(IsMusicStreamPlaying(e->music), st.playing != 0) << st.cmd;
      // Playing follows the command, so the frame update keeps what the command chose.
      EXPECT_EQ(get(s, "Playing"), st.playing) << st.cmd;
      frame();
      EXPECT_EQ(entry(s)->playing, st.playing) << st.cmd << " after a frame";
      EXPECT_EQ(get(s, "IsPlaying"), st.playing) << st.cmd;
      EXPECT_EQ(get(s, "IsPaused"), st.paused) << st.cmd;
    }
  }
  // Only "play" loads: the others leave a Sound without a stream alone.
  Instance *unloaded = sound("long.wav");
  for (const char *cmd : {"pause", "resume", "stop"}) {
    fxs_command(unloaded, cmd);
    SoundPlayback *e = entry(unloaded);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->loaded, 0) << cmd;
    EXPECT_EQ(e->playing, 0) << cmd;
  }
  // "play" starts from TimePosition.
  Instance *from = sound("long.wav");
  set(from, "TimePosition", 0.5);
  fxs_command(from, "play");
  EXPECT_FLOAT_EQ(entry(from)->position, 0.5f);
  EXPECT_GE(GetMusicTimePlayed(entry(from)->music), 0.5f);
}

TEST_F(Sounds, ChangingTheSoundIdSwapsTheStreamInTheSameFrame) {
  Instance *s = sound("tone.wav");
  set(s, "Playing", 1);
  frame();
  Music old = entry(s)->music;
  ASSERT_TRUE(IsMusicStreamPlaying(old));
  set_str(s, "SoundId", "long.wav");
  frame();
  SoundPlayback *e = entry(s);
  EXPECT_STREQ(e->sound_id, "long.wav");
  EXPECT_TRUE(IsMusicStreamPlaying(e->music));
  EXPECT_NEAR(get(s, "TimeLength"), 1.0, 1e-6);
}

// ---- Properties and events ----

TEST_F(Sounds, LoadedEndedAndDidLoopFireWithTheirProperties) {
  Instance *once = sound("tone.wav", nullptr, "Once");
  Instance *loop = sound("tone.wav", nullptr, "Loop");
  set(once, "Playing", 1);
  set(loop, "Playing", 1);
  set(loop, "Looped", 1);
  ASSERT_EQ(run("shared.log = {}\n"
                "for _, n in ipairs({'Once', 'Loop'}) do\n"
                "  local s = world[n]\n"
                "  for _, ev in ipairs({'Loaded', 'Ended', 'DidLoop'}) do\n"
                "    s[ev]:Connect(function(id, k) table.insert(shared.log, n .. ' ' .. ev .. ' ' .. id .. ' ' .. tostring(k)) end)\n"
                "  end\n"
                "  s.Changed:Connect(function(key)\n"
                "    if key == 'IsPlaying' then table.insert(shared.log, n .. ' IsPlaying ' .. tostring(s.IsPlaying)) end\n"
                "  end)\n"
                "end"),
            "");
  frame();
  // In the order the walk met them: each Sound's Loaded (with the id), then its IsPlaying.
  EXPECT_EQ(run("assert(table.concat(shared.log, ',') == 'Once Loaded tone.wav nil,Once IsPlaying true,"
                "Loop Loaded tone.wav nil,Loop IsPlaying true', table.concat(shared.log, ','))"),
            "");
  EXPECT_EQ(get(once, "IsLoaded"), 1);
  EXPECT_NEAR(get(once, "TimeLength"), 0.1, 1e-6);  // 4800 frames at 48000 Hz
  EXPECT_NEAR(get(once, "PlaybackLoudness"), 0.75 * 300, 1e-4);
  ASSERT_TRUE(frames_until([&] { return get(once, "Playing") == 0; }));
  // Two loops of the other one, to see DidLoop at each restart.
  ASSERT_TRUE(frames_until([&] { return run("assert(select(2, table.concat(shared.log, ','):gsub('DidLoop', '')) >= 2)") == ""; }));
  for (int i = 0; i < 5; i++) frame();
  EXPECT_EQ(run("local n = 0\n"
                "for _, l in ipairs(shared.log) do if l:find('^Once Ended') then n += 1 end end\n"
                "assert(n == 1, n)"),
            "");
  EXPECT_EQ(run("local seen = table.concat(shared.log, ',')\n"
                "assert(seen:find('Once Ended tone.wav nil', 1, true) and seen:find('Once IsPlaying false', 1, true), seen)\n"
                "assert(seen:find('Loop DidLoop tone.wav 1', 1, true), seen)\n"
                "assert(not seen:find('Loop Ended', 1, true) and not seen:find('Loop IsPlaying false', 1, true), seen)\n"
                "assert(not seen:find('Once DidLoop', 1, true), seen)"),
            "");
  EXPECT_EQ(get(once, "Playing"), 0);
  EXPECT_EQ(get(once, "IsPlaying"), 0);
  EXPECT_EQ(get(once, "TimePosition"), 0);
  EXPECT_EQ(get(once, "PlaybackLoudness"), 0);
  EXPECT_EQ(get(loop, "Playing"), 1);
  EXPECT_EQ(get(loop, "IsPlaying"), 1);
}

TEST_F(Sounds, AHandlerThatDestroysSoundsNeverLeavesTheWalkOnFreedOnes) {
  // A's Loaded handler destroys B and collects: B must not be touched again by this frame's walk.
  Instance *a = sound("tone.wav", nullptr, "A");
  sound("tone.wav", nullptr, "B");
  int b_serial = inst_find_child(g_engine.workspace, "B")->serial;
  ASSERT_EQ(run("shared.fired = {}\n"
                "world.A.Loaded:Connect(function() world.B:Destroy() collectgarbage() end)\n"
                "world.B.Loaded:Connect(function() table.insert(shared.fired, 'B') end)"),
            "");
  frame();
  frame();
  EXPECT_EQ(run("assert(#shared.fired == 0)"), "");
  EXPECT_NE(entry(a), nullptr);
  EXPECT_EQ(any_entry(b_serial), nullptr);  // the next frame dropped its entry
}

TEST_F(Sounds, AMissingOrUnreadableFileWarnsOncePerId) {
  struct Case {
    const char *id;
    const char *warning;
  } cases[] = {
      {"missing.wav", "Sound \"missing.wav\" not found (put .wav, .ogg or .mp3 files in your game folder)"},
      {"../tone.wav", "Sound \"../tone.wav\" not found (put .wav, .ogg or .mp3 files in your game folder)"},
      {"bad.wav", "Sound \"bad.wav\" could not be read"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    g_warnings.clear();
    // Two Sounds with the same id each warn once; frames after that add nothing.
    Instance *s1 = sound(c.id), *s2 = sound(c.id);
    set(s1, "Playing", 1);
    for (int i = 0; i < 3; i++) frame();
    fxs_command(s2, "play");
    std::vector<std::string> ours;
    for (const std::string &w : g_warnings)
      if (w.rfind("Sound \"", 0) == 0) ours.push_back(w);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0], c.warning);
    EXPECT_EQ(ours[1], c.warning);
    EXPECT_EQ(get(s1, "IsLoaded"), 0);
    EXPECT_EQ(entry(s1)->failed, 1);
    EXPECT_EQ(entry(s1)->playing, 0);
    set_parent_raw(L, s1, nullptr);
    set_parent_raw(L, s2, nullptr);
  }
  // An empty id is silence, not a warning; a new id is tried afresh.
  g_warnings.clear();
  Instance *s = sound("");
  frame();
  EXPECT_TRUE(g_warnings.empty());
  set_str(s, "SoundId", "tone.wav");
  frame();
  EXPECT_EQ(entry(s)->loaded, 1);
}

// ---- Leaving the tree ----

TEST_F(Sounds, PlayOnRemovePlaysOutFromTheStartAndOthersStopAtOnce) {
  Instance *keep = sound("tone.wav");
  Instance *gone = sound("tone.wav");
  set(keep, "PlayOnRemove", 1);
  set(keep, "Playing", 1);
  set(gone, "Playing", 1);
  frame();
  int keep_serial = keep->serial, gone_serial = gone->serial;
  set_parent_raw(L, keep, nullptr);
  set_parent_raw(L, gone, nullptr);
  frame();
  EXPECT_EQ(any_entry(gone_serial), nullptr);
  SoundPlayback *e = any_entry(keep_serial);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->removed, 1);
  EXPECT_EQ(e->sound, nullptr);
  EXPECT_TRUE(IsMusicStreamPlaying(e->music));
  EXPECT_FLOAT_EQ(e->volume, 0.75f);  // its last volume
  // Back in the tree it is a new entry; the play-out goes on beside it until the clip ends.
  ASSERT_TRUE(frames_until([&] { return any_entry(keep_serial) == nullptr; }));
}

// ---- Packed games ----

TEST_F(Sounds, SoundsLoadFromTheMountedPack) {
  const char *packed = "vek_packed_sound_game";  // a folder that exists only inside the pack
  std::string src = game + "/long.wav", host = root + "/host.bin";
  const char *sources[] = {src.c_str()};
  const char *names[] = {"vek_packed_sound_game/music/long.wav"};
  FILE *f = std::fopen(host.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  char err[200] = "";
  ASSERT_EQ(vfs_append_pack(f, sources, names, 1, err, sizeof err), 1) << err;
  std::fclose(f);
  vfs_unmount();
  ASSERT_EQ(vfs_mount_file(host.c_str()), 1);
  fxs_test_set_gamedir(packed);
  Instance *s = sound("music/long.wav");
  frame();
  fxs_test_set_gamedir(nullptr);
  vfs_unmount();
  EXPECT_EQ(get(s, "IsLoaded"), 1);
  EXPECT_NEAR(get(s, "TimeLength"), 1.0, 1e-6);
  EXPECT_TRUE(g_warnings.empty());
}

// ---- Effects on known signals ----

struct StateDeleter {
  void operator()(SoundEffectState *s) const {
    sfx_state_reset(s);
    delete s;
  }
};
using StatePtr = std::unique_ptr<SoundEffectState, StateDeleter>;

// A fresh state of a type with its parameters and, for echo and chorus, its line.
StatePtr effect(int type, const std::vector<float> &params) {
  StatePtr s(new SoundEffectState());
  sfx_state_reset(s.get());
  s->type = type;
  int frames = type == SFX_ECHO ? SFX_ECHO_FRAMES : type == SFX_CHORUS ? SFX_CHORUS_FRAMES : 0;
  if (frames) {
    s->line = static_cast<float *>(calloc(static_cast<size_t>(frames) * 2, sizeof(float)));
    s->line_frames = frames;
  }
  int i = 0;
  for (float p : params) s->p[i++] = p;
  return s;
}

// Interleaved stereo: an impulse of 1 on both channels at frame 0, then zeros.
std::vector<float> impulse(int frames) {
  std::vector<float> b(static_cast<size_t>(frames) * 2, 0.0f);
  b[0] = b[1] = 1;
  return b;
}

// Runs the effect over the buffer in pieces of 512 frames, as the mixer hands them over.
void process(SoundEffectState *s, std::vector<float> &buf) {
  unsigned total = static_cast<unsigned>(buf.size() / 2);
  for (unsigned at = 0; at < total; at += 512) run_effect(s, buf.data() + 2 * at, std::min(512u, total - at));
}

std::vector<int> nonzero_frames(const std::vector<float> &b, int channel) {
  std::vector<int> out;
  for (size_t i = 0; i < b.size() / 2; i++)
    if (b[2 * i + channel] != 0) out.push_back(static_cast<int>(i));
  return out;
}

TEST(SoundEffects, EchoDelaysByDelayAndFeedsBackAtMost095) {
  // Dry 0 dB and wet 0 dB: the impulse, then its copy at D frames, then D later its copy x fb.
  struct Case {
    float delay, feedback;
    int d;        // frames
    float again;  // the second echo's level
  } cases[] = {
      {0, 0.5f, 1, 0.5f},         // a delay of 0 is 1 frame
      {0.25f, 0.5f, 12000, 0.5f}, // 48000 x 0.25
      {5, 0.5f, 95999, 0},        // limited to the line; the second echo lies beyond the buffer
      {0.25f, 2, 12000, 0.95f},   // feedback 2 acts as 0.95
      {0.25f, -1, 12000, 0},      // negative feedback as 0
      {-3, 0.5f, 1, 0.5f},        // a negative delay as 0
      {static_cast<float>(kNaN), 0.5f, 1, 0.5f},  // even a NaN the game thread let through stays inside the line
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.delay);
    StatePtr s = effect(SFX_ECHO, {c.delay, 0, c.feedback, 0});
    std::vector<float> b = impulse(97000);
    process(s.get(), b);
    for (int ch = 0; ch < 2; ch++) {
      std::vector<int> hits = nonzero_frames(b, ch);
      ASSERT_GE(hits.size(), 2u);
      EXPECT_EQ(hits[0], 0);
      EXPECT_EQ(hits[1], c.d);
      EXPECT_FLOAT_EQ(b[2 * c.d + ch], 1);
      if (2 * c.d < 97000) {
        EXPECT_FLOAT_EQ(b[2 * (2 * c.d) + ch], c.again);
      }
    }
  }
  // Wet -200 dB leaves the input almost as it was.
  StatePtr s = effect(SFX_ECHO, {0.001f, 0, 0.5f, -200});
  std::vector<float> b = impulse(1000);
  process(s.get(), b);
  for (size_t i = 2; i < b.size(); i++) EXPECT_NEAR(b[i], 0, 1e-9);
}

// A signal with something in every band: three sines and a step.
std::vector<float> test_signal(int frames) {
  std::vector<float> b(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; i++) {
    double t = i / 48000.0;
    b[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 100 * t) + 0.2 * std::sin(2 * M_PI * 1500 * t) +
                                  0.1 * std::sin(2 * M_PI * 9000 * t) + (i > frames / 2 ? 0.2 : 0));
    b[2 * i + 1] = -b[2 * i] * 0.5f;
  }
  return b;
}

TEST(SoundEffects, FlatEqualizerAndDryChorusPassTheSignalUnchanged) {
  std::vector<StatePtr> states;
  states.push_back(effect(SFX_EQUALIZER, {0, 0, 0}));
  states.push_back(effect(SFX_CHORUS, {0.15f, 0, 0.5f}));
  states.push_back(effect(SFX_CHORUS, {1, 0, 20}));
  for (StatePtr &s : states) {
    SCOPED_TRACE(s->type);
    std::vector<float> in = test_signal(9600), out = in;
    process(s.get(), out);
    for (size_t i = 0; i < in.size(); i++) ASSERT_NEAR(out[i], in[i], 1e-6) << "sample " << i;
  }
}

TEST(SoundEffects, EqualizerBandsRaiseTheirOwnFrequencies) {
  // +6 dB in one band doubles (10^(6/20) = 1.995) a sine well inside it and leaves one far
  // outside nearly alone; the shelves settle to the full gain far from their corner.
  struct Case {
    float low, mid, high;
    double freq;
    double gain;
  } cases[] = {{6, 0, 0, 50, 1.995}, {6, 0, 0, 15000, 1.0}, {0, 0, 6, 15000, 1.995},
               {0, 0, 6, 50, 1.0},   {0, 6, 0, 1500, 1.995}, {-6, 0, 0, 50, 0.501}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.freq);
    StatePtr s = effect(SFX_EQUALIZER, {c.low, c.mid, c.high});
    std::vector<float> b(48000 * 2);
    for (int i = 0; i < 48000; i++) b[2 * i] = b[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * M_PI * c.freq * i / 48000.0));
    process(s.get(), b);
    float peak = 0;
    for (int i = 24000; i < 48000; i++) peak = std::max(peak, std::fabs(b[2 * i]));
    EXPECT_NEAR(peak / 0.25, c.gain, 0.02);
  }
}

TEST(SoundEffects, ChorusMixOneIsHalfInputHalfDelayed) {
  // Depth 0 holds the delay at 12 ms = 576 frames; the right channel reads 37 frames further back.
  StatePtr s = effect(SFX_CHORUS, {0, 1, 0.5f});
  std::vector<float> b = impulse(2000);
  process(s.get(), b);
  EXPECT_EQ(nonzero_frames(b, 0), (std::vector<int>{0, 576}));
  EXPECT_EQ(nonzero_frames(b, 1), (std::vector<int>{0, 613}));
  EXPECT_FLOAT_EQ(b[0], 0.5f);
  EXPECT_FLOAT_EQ(b[2 * 576], 0.5f);
  EXPECT_FLOAT_EQ(b[2 * 613 + 1], 0.5f);
}

std::vector<float> reverb_of(const std::vector<float> &params, int silence, int frames) {
  StatePtr s = effect(SFX_REVERB, params);
  std::vector<float> b(static_cast<size_t>(silence + frames) * 2, 0.0f);
  b[2 * silence] = b[2 * silence + 1] = 1;
  process(s.get(), b);
  return std::vector<float>(b.begin() + 2 * silence, b.end());
}

TEST(SoundEffects, ReverbLimitsItsParameters) {
  // {DecayTime, Density, Diffusion, DryLevel, WetLevel}; each pair must sound the same, and the
  // last pair shows the comparison can tell two settings apart.
  struct Case {
    std::vector<float> a, b;
    bool same;
  } cases[] = {
      {{0, 1, 1, -6, 0}, {0.1f, 1, 1, -6, 0}, true},   // DecayTime 0 acts as 0.1
      {{100, 1, 1, -6, 0}, {20, 1, 1, -6, 0}, true},   // 100 as 20
      {{1.5f, 0, 1, -6, 0}, {1.5f, 0.2f, 1, -6, 0}, true},  // Density 0 as 0.2
      {{1.5f, 1, -1, -6, 0}, {1.5f, 1, 0, -6, 0}, true},    // Diffusion below 0 damps as 0 does (0.35)
      {{1.5f, 1, 5, -6, 0}, {1.5f, 1, 1, -6, 0}, true},     // Diffusion above 1 as 1
      {{20, 1, 1, -6, 0}, {19, 1, 1, -6, 0}, false},
  };
  for (const Case &c : cases) {
    std::vector<float> x = reverb_of(c.a, 0, 20000), y = reverb_of(c.b, 0, 20000);
    bool same = true;
    for (size_t i = 0; i < x.size(); i++) same = same && std::fabs(x[i] - y[i]) <= 1e-7;
    EXPECT_EQ(same, c.same) << "DecayTime " << c.a[0] << " Density " << c.a[1] << " Diffusion " << c.a[2];
  }
}

TEST(SoundEffects, ReverbSoundsTheSameLateInItsLife) {
  // Each comb and allpass line wraps at its own length, so an impulse after 99,000 frames of
  // silence (its echoes cross frame 100,000) gets the same tail as one at the start. The tail
  // starts with the dry impulse and the first comb's echo at 1116 frames.
  std::vector<float> early = reverb_of({20, 1, 1, -6, 0}, 0, 6000), late = reverb_of({20, 1, 1, -6, 0}, 99000, 6000);
  EXPECT_NEAR(early[0], std::pow(10.0, -6 / 20.0), 1e-6);
  EXPECT_EQ(nonzero_frames(early, 0)[1], 1116);
  for (size_t i = 0; i < early.size(); i++) ASSERT_NEAR(late[i], early[i], 1e-6) << "sample " << i;
}

// ---- Slots ----

struct SoundSlots : Sounds {
  Instance *with_effects(std::initializer_list<const char *> classes, Instance *parent = nullptr) {
    Instance *s = sound("tone.wav", parent);
    for (const char *c : classes) make_inst(c, s);
    return s;
  }
  static int used() {
    int n = 0;
    for (int k = 0; k < FXS_SLOTS; k++) n += slotUsed[k];
    return n;
  }
  static EffectSlot &slot_of(Instance *s) { return slots[entry(s)->effect_slot]; }
};

TEST_F(SoundSlots, FiveEffectsUseFourInPriorityOrder) {
  // The Sound's own effects come before its group's; of five, the first four found are used,
  // then ordered by Priority, highest first. Priorities far apart still order rightly.
  Instance *group = make_inst("SoundGroup", g_engine.workspace);
  Instance *s = with_effects({"EchoSoundEffect", "ReverbSoundEffect", "EqualizerSoundEffect"});
  make_inst("ChorusSoundEffect", group);
  make_inst("EchoSoundEffect", group);  // the fifth: left out
  slot(s, "SoundGroup")->ref = group;
  set(s->children[0], "Priority", -2e9);
  set(s->children[1], "Priority", 2e9);
  set(s->children[2], "Priority", kNaN);  // counts as 0
  set(group->children[0], "Priority", 5);
  frame();
  EffectSlot &sl = slot_of(s);
  EXPECT_EQ(sl.count.load(), 4);
  int order[4];
  for (int j = 0; j < 4; j++) order[j] = sl.fx[j].type;
  EXPECT_EQ(std::vector<int>(order, order + 4), (std::vector<int>{SFX_REVERB, SFX_CHORUS, SFX_EQUALIZER, SFX_ECHO}));
  // A disabled effect is not counted; none left releases the slot.
  for (int i = 0; i < s->child_count; i++) set(s->children[i], "Enabled", 0);
  for (int i = 0; i < group->child_count; i++) set(group->children[i], "Enabled", 0);
  frame();
  EXPECT_EQ(entry(s)->effect_slot, -1);
  EXPECT_EQ(used(), 0);
}

TEST_F(SoundSlots, ParametersThatAreNotNumbersTakeTheirDefaults) {
  Instance *s = with_effects({"EchoSoundEffect", "ChorusSoundEffect", "ReverbSoundEffect"});
  Instance *echo = s->children[0], *chorus = s->children[1], *rev = s->children[2];
  set(echo, "Delay", kNaN);
  set(echo, "Feedback", kInf);
  set(echo, "WetLevel", -3);
  set(chorus, "Rate", -kInf);
  set(chorus, "Depth", 1e300);  // beyond a float
  set(rev, "DecayTime", kNaN);
  frame();
  EffectSlot &sl = slot_of(s);
  auto params = [&](int type) {
    for (int j = 0; j < 3; j++)
      if (sl.fx[j].type == type) return std::vector<float>{sl.fx[j].p[0], sl.fx[j].p[1], sl.fx[j].p[2], sl.fx[j].p[3], sl.fx[j].p[4]};
    return std::vector<float>{};
  };
  EXPECT_EQ(params(SFX_ECHO), (std::vector<float>{1, 0, 0.5f, -3, 0}));
  EXPECT_EQ(params(SFX_CHORUS), (std::vector<float>{0.15f, 0.5f, 0.5f, 0, 0}));
  EXPECT_EQ(params(SFX_REVERB), (std::vector<float>{1.5f, 1, 1, -6, 0}));
}

TEST_F(SoundSlots, ASeventeenthSoundPlaysDryUntilASlotFrees) {
  std::vector<Instance *> made;
  for (int i = 0; i < 17; i++) made.push_back(with_effects({"EchoSoundEffect"}));
  frame();
  EXPECT_EQ(used(), 16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(entry(made[i])->effect_slot, i);
  EXPECT_EQ(entry(made[16])->effect_slot, -1);
  // The fourth leaves the tree: its slot is released this frame and taken the next.
  set_parent_raw(L, made[3], nullptr);
  frame();
  frame();
  EXPECT_EQ(entry(made[16])->effect_slot, 3);
  EXPECT_EQ(slot_of(made[16]).fx[0].type, SFX_ECHO);
  EXPECT_EQ(used(), 16);
}

TEST_F(SoundSlots, TypesChangeWhileATonePlays) {
  // The audio thread runs the slot's processor while the game thread swaps its effects every
  // frame: echo and chorus lines are freed and made anew, states reset. A line read after it was
  // freed is caught by the sanitizer builds.
  Instance *s = sound("long.wav");
  set(s, "Playing", 1);
  set(s, "Looped", 1);
  const char *kinds[] = {"EchoSoundEffect", "ChorusSoundEffect", "ReverbSoundEffect", "EqualizerSoundEffect"};
  int round = 0;
  float last = 0;
  double played = 0;
  ASSERT_TRUE(frames_until([&] {
    while (s->child_count > 0) set_parent_raw(L, s->children[0], nullptr);
    for (int j = 0; j < 1 + round % 4; j++) make_inst(kinds[(round + j) % 4], s);
    round++;
    SoundPlayback *e = entry(s);
    float now = GetMusicTimePlayed(e->music);
    played += now >= last ? now - last : now;
    last = now;
    return round >= 200 && played > 0.5;
  }));
  EXPECT_GE(entry(s)->effect_slot, 0);
}

} // namespace
