// test_editor_doc.cpp - The script editor's documents and tabs: opening, saving through a
// temporary file, tabs whose save failed staying open, reload on change to the nanosecond,
// closing, the 24-tab limit, breakpoints kept on their text, and captions and paths cut on whole
// UTF-8 characters.
#include "editor/editor_test.h"

#include "console.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The console's lines from index from on, joined by newlines.
std::string console_since(int from) {
  std::string out;
  for (int i = from; i < con_count(); i++) out += std::string(con_line(i, nullptr, nullptr)) + "\n";
  return out;
}

// Sets a file's modification time to sec + ns.
void set_mtime(const std::string &path, long sec, long ns) {
  struct timespec t[2] = {{sec, ns}, {sec, ns}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

} // namespace

TEST_F(EditorTest, SavedTextEndsInOneLineFeedWithLineEndsAndTabsMadePlain) {
  struct Case {
    const char *file, *saved;
  } cases[] = {
      {"a", "a\n"},                      // one line: its text and one LF
      {"a\n", "a\n"},                    // last line empty: one final LF, not two
      {"", "\n"},                        // an empty document
      {"x\r\ny\r\n", "x\ny\n"},          // CR LF read as LF, written as LF only
      {"\tif x then\n", "    if x then\n"}, // TAB becomes four spaces
  };
  for (const Case &c : cases) {
    ed_test_reset();
    ScriptDoc *d = open_text(c.file);
    ASSERT_NE(d, nullptr);
    d->modified = 1;
    ASSERT_EQ(ed_save(d), 1) << c.file;
    EXPECT_EQ(slurp(d->path), c.saved) << "file " << testing::PrintToString(std::string(c.file));
    EXPECT_EQ(d->modified, 0);
    // A document whose last line is empty reads back as the same lines.
    if (d->nLines() < 2 || !d->lines.back().empty()) continue;
    ScriptDoc back;
    strcpy(back.path, d->path);
    ASSERT_EQ(ed_load(&back), 1);
    EXPECT_EQ(back.lines, d->lines);
  }
}

TEST_F(EditorTest, MissingFileOpensEmptyAndTheFirstSaveCreatesIt) {
  std::string path = dir + "/new.vek";
  ASSERT_EQ(editor_open(path.c_str(), "new", 0), 1);
  ScriptDoc *d = editor_shown();
  EXPECT_EQ(d->nLines(), 1);
  EXPECT_EQ(d->fileStamp.size, -1);
  ed_insert_text(d, "print(1)");
  d->modified = 1;
  ASSERT_EQ(ed_save(d), 1);
  EXPECT_EQ(slurp(path), "print(1)\n");
  // No temporary file is left beside it.
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A save that fails half-way (here: the file-size limit of the process) leaves the old file as
// it was, reports "Couldn't save <title>" and keeps the tab modified. Writing in place would
// leave a truncated script.
TEST_F(EditorTest, FailedSaveKeepsTheOldFileWhole) {
  ScriptDoc *d = open_text("old text that must survive\n", "keep.vek");
  ed_set_text(d, std::string(20000, 'x').c_str(), 20000);
  d->modified = 1;
  strcpy(d->title, "Keep");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int from = con_count();
  int saved = ed_save(d);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, prev);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(slurp(d->path), "old text that must survive\n");
  EXPECT_EQ(d->modified, 1);
  EXPECT_NE(console_since(from).find("Couldn't save Keep"), std::string::npos) << console_since(from);
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "a temporary file was left behind";
}

TEST_F(EditorTest, SaveKeepsTheFilesPermissions) {
  ScriptDoc *d = open_text("a\n");
  ASSERT_EQ(chmod(d->path, 0640), 0);
  d->modified = 1;
  ASSERT_EQ(ed_save(d), 1);
  struct stat st;
  ASSERT_EQ(stat(d->path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(EditorTest, OpeningAnOpenPathShowsItWithoutReadingIt) {
  ScriptDoc *a = open_text(std::string(30, '\n'), "a.vek");
  open_text("b\n", "b.vek");
  ASSERT_EQ(editor_count(), 2);
  put("a.vek", "changed on disk\n");
  ASSERT_EQ(editor_open((dir + "/a.vek").c_str(), "Renamed", 12), 1);
  EXPECT_EQ(editor_count(), 2);
  EXPECT_EQ(editor_shown(), a);
  EXPECT_STREQ(a->title, "Renamed");
  EXPECT_EQ(a->curLine, 11);
  EXPECT_EQ(ed_get_text(a), std::string(30, '\n')) << "the file was read again";
}

TEST_F(EditorTest, ClosingATabShowsTheRightNeighbour) {
  struct Case {
    int tabs, shown, close;
    int shownAfter; // index of the tab shown afterwards (-1 the Place view)
    int sameDoc;    // the same document stays shown
  } cases[] = {
      {3, 2, 2, 1, 0},  // the shown last tab: the tab before it
      {1, 0, 0, -1, 0}, // the only tab: the Place view
      {3, 2, 0, 1, 1},  // a tab left of the shown one: the same document
      {3, 0, 0, 0, 0},  // the shown first tab: the tab that moves into its place
  };
  for (const Case &c : cases) {
    ed_test_reset();
    for (int i = 0; i < c.tabs; i++) open_text("x\n", "t" + std::to_string(i) + ".vek");
    g_editor.cur = c.shown;
    ScriptDoc *shown = editor_shown();
    ASSERT_EQ(ed_close_tab(c.close), 1);
    EXPECT_EQ(g_editor.cur, c.shownAfter) << c.tabs << " tabs, closing " << c.close;
    if (c.sameDoc) {
      EXPECT_EQ(editor_shown(), shown);
    }
  }
}

TEST_F(EditorTest, TheTwentyFifthOpenClosesTheFirstTabAfterSavingIt) {
  for (int i = 0; i < 24; i++) open_text("x\n", "t" + std::to_string(i) + ".vek");
  ScriptDoc *first = editor_doc(0);
  ed_insert_text(first, "edited ");
  first->modified = 1;
  std::string firstPath = first->path;
  ASSERT_EQ(editor_open(put("new.vek", "n\n").c_str(), "new", 0), 1);
  EXPECT_EQ(editor_count(), 24);
  EXPECT_EQ(slurp(firstPath), "edited x\n");
  EXPECT_STREQ(editor_doc(0)->title, "t1.vek");
  EXPECT_STREQ(editor_doc(23)->title, "new");
  EXPECT_EQ(g_editor.cur, 23);
}

// Tabs whose save fails are never dropped: the 25th open closes the first tab that closes
// cleanly, and when none does nothing opens; closing all leaves them and says how many.
TEST_F(EditorTest, TabsWhoseSaveFailsStayOpen) {
  std::string gone = dir + "/gone";
  std::filesystem::create_directory(gone);
  for (int i = 0; i < 24; i++) open_text("x\n", "t" + std::to_string(i) + ".vek");
  // Tabs 0 and 1 hold edits for a folder that no longer exists.
  for (int i = 0; i < 2; i++) {
    ScriptDoc *d = editor_doc(i);
    snprintf(d->path, sizeof d->path, "%s/s%d.vek", gone.c_str(), i);
    ed_insert_text(d, "unsaved work ");
    d->modified = 1;
  }
  std::filesystem::remove_all(gone);
  ASSERT_EQ(editor_open(put("new.vek", "n\n").c_str(), "new", 0), 1);
  EXPECT_EQ(editor_count(), 24);
  EXPECT_EQ(ed_get_text(editor_doc(0)), "unsaved work x\n");
  EXPECT_EQ(ed_get_text(editor_doc(1)), "unsaved work x\n");
  EXPECT_STREQ(editor_doc(2)->title, "t3.vek") << "tab 2 (t2) was the first to close cleanly";

  // Every tab failing: the 25th does not open.
  for (int i = 2; i < 24; i++) {
    ScriptDoc *d = editor_doc(i);
    snprintf(d->path, sizeof d->path, "%s/s%d.vek", gone.c_str(), i);
    d->modified = 1;
  }
  EXPECT_EQ(editor_open(put("other.vek", "o\n").c_str(), "other", 0), 0);
  EXPECT_EQ(editor_count(), 24);

  // The close box of a failing tab keeps it.
  g_editor.cur = 0;
  EXPECT_EQ(ed_close_tab(0), 0);
  EXPECT_EQ(editor_count(), 24);
  EXPECT_EQ(editor_doc(0)->modified, 1);

  // Closing all: every tab stays, and the answer says so.
  EXPECT_EQ(editor_close_all(), 24);
  EXPECT_EQ(editor_count(), 24);
  EXPECT_EQ(editor_showing(), 0);
}

TEST_F(EditorTest, SaveAllAndDumpUnsavedWriteTheModifiedTabs) {
  ScriptDoc *a = open_text("a\n", "a.vek");
  open_text("b\n", "b.vek");
  ScriptDoc *c = open_text("c\n", "sub_c.vek");
  ed_insert_text(a, "1");
  a->modified = 1;
  ed_insert_text(c, "3");
  c->modified = 1;
  std::string aside = dir + "/aside";
  // A file already in the folder is not written over.
  std::filesystem::create_directory(aside);
  std::ofstream(aside + "/a.vek") << "older\n";
  EXPECT_EQ(editor_dump_unsaved(aside.c_str()), 2);
  EXPECT_EQ(slurp(aside + "/a.vek"), "older\n");
  EXPECT_EQ(slurp(aside + "/a2.vek"), "1a\n");
  EXPECT_EQ(slurp(aside + "/sub_c.vek"), "3c\n");
  EXPECT_TRUE(editor_dirty());
  EXPECT_EQ(editor_save_all(), 2);
  EXPECT_FALSE(editor_dirty());
  EXPECT_EQ(slurp(dir + "/a.vek"), "1a\n");
  EXPECT_EQ(editor_dump_unsaved((dir + "/missing/deeper").c_str()), 0) << "nothing is unsaved";
}

// Reload compares the length and the modification time to the nanosecond: a change within the
// same second as the load is seen. A tab with unsaved edits keeps its text.
TEST_F(EditorTest, ReloadSeesAChangeWithinTheSameSecond) {
  ScriptDoc *d = open_text("one\ntwo\nthree\n");
  set_mtime(d->path, 1000000, 100000000);
  ASSERT_EQ(ed_load(d), 1);
  d->curLine = 2, d->curCol = 3;
  // Same length, same second, later nanoseconds.
  put("a.vek", "ONE\nTWO\nthree\n");
  set_mtime(d->path, 1000000, 900000000);
  gfx_clock_set(200.1); // an even half second: the reload looks
  draw(0, 0);
  EXPECT_EQ(text(), "ONE\nTWO\nthree\n");
  EXPECT_EQ(d->curLine, 2);
  EXPECT_EQ(d->ancCol, d->curCol);
  EXPECT_EQ(d->modified, 0);

  // Unsaved edits win: the file is not read, only its stamp is taken.
  ed_insert_text(d, "!");
  d->modified = 1;
  put("a.vek", "disk\n");
  gfx_clock_set(201.2);
  draw(0, 0);
  EXPECT_EQ(text(), "ONE\nTWO\nthr!ee\n");
  PlatFileStamp now;
  plat_file_stamp(d->path, &now);
  EXPECT_TRUE(plat_stamp_same(now, d->fileStamp));
}

TEST_F(EditorTest, FileStampTellsVersionsApart) {
  std::string p = put("s.vek", "abc");
  PlatFileStamp a, b;
  set_mtime(p, 5000, 1);
  ASSERT_EQ(plat_file_stamp(p.c_str(), &a), 1);
  set_mtime(p, 5000, 2);
  ASSERT_EQ(plat_file_stamp(p.c_str(), &b), 1);
  EXPECT_FALSE(plat_stamp_same(a, b)) << "one nanosecond apart";
  EXPECT_EQ(plat_file_stamp((dir + "/none").c_str(), &b), 0);
  EXPECT_EQ(b.size, -1);
  EXPECT_EQ(plat_file_stamp(dir.c_str(), &b), 0) << "a folder is no file";
}

TEST_F(EditorTest, BreakpointsFollowTheirText) {
  ScriptDoc *d = open_text(std::string(12, '\n') + "x");
  const char *p = d->path;
  for (int l : {6, 7, 9}) editor_bp_toggle(p, l);
  editor_bp_toggle("other.vek", 9);
  // Joining 1-based lines 6 and 7 (Delete at the end of line 6).
  ed_delete_range(d, 5, 0, 6, 0);
  std::vector<int> lines;
  for (int i = 0; i < editor_bp_count(); i++) {
    int line;
    if (strcmp(editor_bp(i, &line), p) == 0) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<int>{6, 8}));
  EXPECT_EQ(editor_bp_count(), 3) << "the other script's breakpoint stays";
}

TEST_F(EditorTest, EnterMovesABreakpointOnlyFromColumnZero) {
  struct Case {
    int col;
    int lineAfter;
  } cases[] = {{0, 3}, {2, 2}, {4, 2}};
  for (const Case &c : cases) {
    ed_test_reset();
    ScriptDoc *d = open_text("a\nbody\nc\n");
    editor_bp_toggle(d->path, 2);
    d->curLine = d->ancLine = 1;
    d->curCol = d->ancCol = c.col;
    ed_insert_text(d, "\n");
    int line = 0;
    ASSERT_NE(editor_bp(0, &line), nullptr);
    EXPECT_EQ(line, c.lineAfter) << "Enter at column " << c.col;
  }
}

TEST_F(EditorTest, ToggleTwiceRestoresAndTheListHoldsAtMost256) {
  editor_bp_toggle("a.vek", 3);
  editor_bp_toggle("a.vek", 4);
  editor_bp_toggle("a.vek", 5);
  int serial = editor_bp_serial();
  editor_bp_toggle("a.vek", 40);
  editor_bp_toggle("a.vek", 40);
  EXPECT_EQ(editor_bp_count(), 3);
  EXPECT_EQ(editor_bp_serial(), serial + 2);
  // Removing from the middle moves the last entry into its place.
  editor_bp_toggle("a.vek", 3);
  int line;
  editor_bp(0, &line);
  EXPECT_EQ(line, 5);
  editor_bp_clear();
  for (int i = 1; i <= 256; i++) editor_bp_toggle("a.vek", i);
  serial = editor_bp_serial();
  editor_bp_toggle("a.vek", 257);
  EXPECT_EQ(editor_bp_count(), 256);
  EXPECT_EQ(editor_bp_serial(), serial);
  EXPECT_EQ(editor_bp(256, &line), nullptr);
}

// Paths (699 bytes), captions (119) and the find text (199) are cut on whole UTF-8 characters.
TEST_F(EditorTest, CutsKeepCharactersWhole) {
  std::string title = std::string(118, 'a') + "\xC3\xA9"; // é straddles byte 119
  std::string path = dir + "/" + std::string(697 - dir.size() - 1, 'p') + "\xE2\x82\xAC.vek"; // € straddles 699
  ASSERT_EQ(editor_open(path.c_str(), title.c_str(), 0), 1);
  ScriptDoc *d = editor_shown();
  EXPECT_EQ(std::string(d->title), std::string(118, 'a'));
  EXPECT_EQ(strlen(d->path), 697u);
  editor_rename(d->path, ("x" + title).c_str());
  EXPECT_EQ(std::string(d->title), "x" + std::string(118, 'a'));
  editor_set_exec(path.c_str(), 3);
  EXPECT_STREQ(g_editor.execPath, d->path);
  editor_bp_toggle(path.c_str(), 3);
  EXPECT_STREQ(editor_bp(0, nullptr), d->path);

  // Ctrl+F takes a one-line selection as the find text, cut to 199 bytes.
  std::string line = std::string(198, 'f') + "\xC3\xA9" + "tail";
  ed_set_text(d, line.c_str(), line.size());
  d->ancLine = d->curLine = 0;
  d->ancCol = 0, d->curCol = (int)line.size();
  frame({kEdCtrl, {KEY_F}, ""});
  EXPECT_EQ(g_editor.findOpen, 1);
  EXPECT_EQ(std::string(g_editor.findBuf), std::string(198, 'f'));
}

TEST_F(EditorTest, TabStripSwitchesAndClosesTabs) {
  ScriptDoc *a = open_text("a\n", "a.vek");
  open_text("b\n", "b.vek");
  Rectangle strip = {0, 0, 900, 28};
  auto press = [&](float x, int button) {
    gfx_input_mouse_move(x, 14);
    gfx_input_mouse_button(button, true);
    gfx_input_poll();
    BeginDrawing();
    int used = editor_tabs(strip, 1);
    EndDrawing();
    gfx_input_mouse_button(button, false);
    gfx_input_poll();
    return used;
  };
  float place = ed_ui_textw("Place", 15) + 24;
  float wa = ed_ui_textw("a.vek", 15) + 46;
  // The Place tab shows the 3D view.
  EXPECT_EQ(press(place / 2, MOUSE_BUTTON_LEFT), 1);
  EXPECT_EQ(editor_showing(), 0);
  // Tab a.
  EXPECT_EQ(press(place + 10, MOUSE_BUTTON_LEFT), 1);
  EXPECT_EQ(editor_shown(), a);
  // Empty strip: the press is still the strip's.
  EXPECT_EQ(press(800, MOUSE_BUTTON_LEFT), 1);
  EXPECT_EQ(editor_shown(), a);
  // Without the mouse flag nothing is clicked.
  gfx_input_mouse_move(place + 10, 14);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  gfx_input_poll();
  EXPECT_EQ(editor_tabs(strip, 0), 0);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  gfx_input_poll();
  // The close box of a (a modified tab is saved on closing).
  ed_insert_text(a, "1");
  a->modified = 1;
  std::string pa = a->path;
  EXPECT_EQ(press(place + wa - 17, MOUSE_BUTTON_LEFT), 1);
  EXPECT_EQ(editor_count(), 1);
  EXPECT_EQ(slurp(pa), "1a\n");
  // A middle press anywhere on a tab closes it.
  EXPECT_EQ(press(place + 10, MOUSE_BUTTON_MIDDLE), 1);
  EXPECT_EQ(editor_count(), 0);
}
