// test_script.cpp - The window programs' scripted input file: its lines read into events (a
// program's own commands among them), drops of one frame handed over as one list, and the
// events queued into the layer's input.
#include "gfx_script.h"
#include "gfx_test.h"
#include "raylib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A command's place in this table is the code its events carry, so "shot" reads back as 0 and
// "quit" as 1; reordering the rows changes the codes expected below. The second member names the
// argument as the error text prints it ("shot FILE"), and null marks a command that takes none.
const GfxScriptCommand kCommands[] = {{"shot", "FILE"}, {"quit", nullptr}};

// Binary mode keeps the bytes as given, so a "\r\n" in the text reaches the reader unchanged on
// every platform. A second call with the same name overwrites the file, and the caller removes it.
std::string write_script(const char *name, const std::string &text) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    FILE *f = fopen(path.c_str(), "wb");
    fputs(text.c_str(), f);
    fclose(f);
    return path;
}

TEST(Script, LinesBecomeEventsAndOneFramesDropsOneList) {
    std::string path = write_script("vek_script_events.txt",
                                    "# comment\n"
                                    "1 key LEFT_CONTROL down\n"
                                    "1 char h\xc3\xa9 x\n"
                                    "2 drop /tmp/a file.png\n"
                                    "2 drop /tmp/b.glb\n"
                                    "3 drop /tmp/c.png\n"
                                    "3 shot out dir/shot.png\n"
                                    "4 quit\r\n");
    std::vector<GfxScriptEvent> ev;
    std::string err;
    ASSERT_TRUE(gfx_script_read(path.c_str(), "SCRIPT", kCommands, 2, &ev, &err)) << err;
    // Eight lines give six events: the comment gives none, and the two drops of frame 2 share one.
    // The drop of frame 3 starts a list of its own.
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[0].kind, GFX_SCRIPT_KEY);
    EXPECT_EQ(ev[0].code, KEY_LEFT_CONTROL);
    EXPECT_EQ(ev[1].text, "h\xc3\xa9 x");
    EXPECT_EQ(ev[2].kind, GFX_SCRIPT_DROP);
    EXPECT_EQ(ev[2].paths, (std::vector<std::string>{"/tmp/a file.png", "/tmp/b.glb"}));
    EXPECT_EQ(ev[3].paths, (std::vector<std::string>{"/tmp/c.png"}));
    EXPECT_EQ(ev[4].kind, GFX_SCRIPT_COMMAND);
    EXPECT_EQ(ev[4].code, 0);
    EXPECT_EQ(ev[4].text, "out dir/shot.png");
    // This line ended in "\r\n"; a carriage return left on it would spoil the match with "quit",
    // which takes no argument.
    EXPECT_EQ(ev[5].code, 1);
    EXPECT_EQ(ev[5].frame, 4);
    std::remove(path.c_str());
}

// A mouse button by its number or by its name; any other word is no event.
TEST(Script, ButtonsByNumberOrName) {
    // A code of -1 marks a word the reader must refuse. "Left" is among them because names match
    // by exact case.
    const struct {
        const char *word;
        int code;
    } rows[] = {{"0", 0}, {"left", 0}, {"1", 1}, {"right", 1}, {"2", 2}, {"middle", 2}, {"3", -1}, {"Left", -1}};
    for (const auto &row : rows) {
        std::string path = write_script("vek_script_button.txt", std::string("1 button ") + row.word + " down\n");
        std::vector<GfxScriptEvent> ev;
        std::string err;
        const bool ok = gfx_script_read(path.c_str(), "SCRIPT", kCommands, 2, &ev, &err);
        EXPECT_EQ(ok, row.code >= 0) << row.word << ": " << err;
        if (ok) {
            ASSERT_EQ(ev.size(), 1u);
            EXPECT_EQ(ev[0].kind, GFX_SCRIPT_BUTTON);
            EXPECT_EQ(ev[0].code, row.code) << row.word;
            EXPECT_EQ(ev[0].down, 1);
        }
        std::remove(path.c_str());
    }
}

TEST(Script, RefusedLinesSayWhichAndWhy) {
    struct Case {
        const char *line;
        const char *why;
    };
    const Case cases[] = {
        {"5 shot", "is not an event (key NAME down|up, char TEXT, move X Y, button N down|up, wheel DY, "
                   "drop FILE, shot FILE, quit)"},
        {"5 quit now", "is not an event"},
        {"5 drop", "is not an event"},
        {"0 quit", "wants a frame number from 1 and an event"},
    };
    for (const Case &c : cases) {
        std::string path = write_script("vek_script_bad.txt", std::string("1 quit\n") + c.line + "\n");
        std::vector<GfxScriptEvent> ev;
        std::string err;
        EXPECT_FALSE(gfx_script_read(path.c_str(), "SCRIPT", kCommands, 2, &ev, &err)) << c.line;
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test and the shorter reasons need not spell out the whole message.
        EXPECT_EQ(err.rfind("SCRIPT: " + path + " line 2 " + c.why, 0), 0u) << c.line << ": " << err;
        std::remove(path.c_str());
    }
}

TEST(Script, QueuedEventsReachTheInputAndCommandsStayThePrograms) {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(320, 200, "script");
    ASSERT_TRUE(IsWindowReady());
    GfxScriptEvent drop{};
    drop.kind = GFX_SCRIPT_DROP;
    drop.paths = {"/tmp/a.png", "/tmp/b.glb"};
    GfxScriptEvent text{};
    text.kind = GFX_SCRIPT_CHAR;
    text.text = "\xc3\xa9!";
    GfxScriptEvent quit{};
    quit.kind = GFX_SCRIPT_COMMAND;
    EXPECT_TRUE(gfx_script_queue(drop));
    EXPECT_TRUE(gfx_script_queue(text));
    // False tells the caller that the event is not input, leaving the program to carry out the
    // command itself.
    EXPECT_FALSE(gfx_script_queue(quit));
    gfx_input_poll();
    ASSERT_TRUE(IsFileDropped());
    FilePathList files = LoadDroppedFiles();
    ASSERT_EQ(files.count, 2u);
    EXPECT_STREQ(files.paths[1], "/tmp/b.glb");
    UnloadDroppedFiles(files);
    // The text's three bytes are two characters: c3 a9 decodes to the single code point 0xe9,
    // followed by '!'.
    EXPECT_EQ(GetCharPressed(), 0x00e9);
    EXPECT_EQ(GetCharPressed(), '!');
    CloseWindow();
}

} // namespace
