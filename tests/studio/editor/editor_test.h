// editor_test.h - The script editor's test fixture: a capture-only window, a settable clock, a
// scratch folder for script files, frames of scripted keys, characters and clicks through
// editor_draw, and (for the block-aware Enter and the live check) an engine in edit mode that
// compiles the text.
#pragma once

#include "editor.h"

#include "gfx_test.h"
#include "present_engine.h"
#include "raylib.h"
#include "scratchgame.h"
#include "startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// One frame of keyboard input: keys held through it (modifiers), keys tapped in it, typed text
// (UTF-8, every code point queued as a typed character).
struct EdKeys {
  std::vector<int> held;
  std::vector<int> tap;
  std::string typed;
};

const std::vector<int> kEdCtrl = {KEY_LEFT_CONTROL};
const std::vector<int> kEdShift = {KEY_LEFT_SHIFT};
const std::vector<int> kEdCtrlShift = {KEY_RIGHT_CONTROL, KEY_RIGHT_SHIFT};

// Closes every tab without saving and puts the editor back as at start.
inline void ed_test_reset() {
  for (int i = 0; i < editor_count(); i++) editor_doc(i)->modified = 0;
  editor_close_all();
  g_editor = EditorState();
}

class EditorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(1000, 700, "editor");
  }
  static void TearDownTestSuite() { CloseWindow(); }
  void SetUp() override {
    ASSERT_TRUE(IsWindowReady());
    gfx_clock_set(100);
    SetClipboardText("");
    ed_test_reset();
    scratch.make("vek_editor_");
    dir = scratch.root;
  }
  void TearDown() override {
    ed_test_reset();
    scratch.remove();
    gfx_clock_release();
  }

  std::string put(const std::string &name, const std::string &content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Writes name with content, opens it and answers its document.
  ScriptDoc *open_text(const std::string &content, const std::string &name = "a.vek", int line = 0) {
    std::string path = put(name, content);
    EXPECT_EQ(editor_open(path.c_str(), name.c_str(), line), 1);
    return editor_shown();
  }
  static std::string text() { return ed_get_text(editor_shown()); }
  static EdPos cursor() { return {editor_shown()->curLine, editor_shown()->curCol}; }

  // One editor frame with this input; keys and buttons are let go afterwards.
  void frame(const EdKeys &k = {}, int keyboard = 1, int mouse = 1) {
    for (int key : k.held) gfx_input_key(key, true);
    for (int key : k.tap) gfx_input_key(key, true);
    for (int cp : codepoints(k.typed)) gfx_input_char(cp);
    gfx_input_poll();
    draw(keyboard, mouse);
    for (int key : k.held) gfx_input_key(key, false);
    for (int key : k.tap) gfx_input_key(key, false);
    gfx_input_poll();
  }
  void draw(int keyboard = 1, int mouse = 1) {
    BeginDrawing();
    editor_draw(rect, keyboard, mouse);
    EndDrawing();
  }
  void key(int k, const std::vector<int> &held = {}) { frame({held, {k}, ""}); }
  // Types text one character a frame, the clock moving by gap seconds before each.
  void type(const std::string &s, double gap = 0.05) {
    for (int cp : codepoints(s)) {
      gfx_clock_advance(gap);
      gfx_input_char(cp);
      gfx_input_poll();
      draw();
      gfx_input_poll();
    }
  }
  // A left click at (x, y) in interface units.
  void click(float x, float y, const std::vector<int> &held = {}) {
    gfx_input_mouse_move(x, y);
    for (int key : held) gfx_input_key(key, true);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    gfx_input_poll();
    draw();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    for (int key : held) gfx_input_key(key, false);
    gfx_input_poll();
    draw();
  }
  // Where the middle of visual column vcol of line (0-based) lies in this frame's metrics.
  Vector2 at(int line, int vcol) {
    ScriptDoc *d = editor_shown();
    EdMetrics m = ed_metrics(d, rect);
    return {m.textLeft - d->scrollX + ((float)vcol + 0.2f) * m.charW,
            m.rowsTop + ((float)line - (float)(int)d->scrollY + 0.5f) * m.lineH};
  }

  static std::vector<int> codepoints(const std::string &s) {
    std::vector<int> out;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = (unsigned char)s[i];
      int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      int cp = n == 1 ? c : c & (0xFF >> (n + 1));
      for (int k = 1; k < n && i + k < s.size(); k++) cp = (cp << 6) | ((unsigned char)s[i + k] & 63);
      out.push_back(cp);
      i += (size_t)n;
    }
    return out;
  }

  ScratchGame scratch;
  std::string dir;
  Rectangle rect = {0, 28, 900, 600};
};

// The editor with an engine in edit mode on an empty game, so that the compile check answers.
class EditorEngineTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    ASSERT_EQ(present_start_engine(scratch.game.c_str(), true), 1);
  }
  void TearDown() override {
    engine_shutdown();
    EditorTest::TearDown();
  }
};
