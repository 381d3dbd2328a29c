// test_input.cpp - Keyboard, characters, mouse, wheel, dropped files, the exit key and frame
// timing, driven by the scripted input queue and the settable clock.
#include "gfx_test.h"
#include "raylib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        gfx_set_backend(GFX_BACKEND_CAPTURE);
        InitWindow(320, 200, "input");
        ASSERT_TRUE(IsWindowReady());
    }
    void TearDown() override {
        gfx_clock_release();
        SetMouseScale(1, 1);
        SetMouseOffset(0, 0);
        CloseWindow();
    }
};

TEST_F(Input, KeyPressHoldAndReleaseAcrossFrames) {
    gfx_input_key(KEY_A, true);
    gfx_input_poll();
    EXPECT_TRUE(IsKeyPressed(KEY_A));
    EXPECT_TRUE(IsKeyDown(KEY_A));
    EXPECT_FALSE(IsKeyReleased(KEY_A));
    gfx_input_poll();  // held: no longer "pressed"
    EXPECT_FALSE(IsKeyPressed(KEY_A));
    EXPECT_TRUE(IsKeyDown(KEY_A));
    gfx_input_key(KEY_A, false);
    gfx_input_poll();
    EXPECT_TRUE(IsKeyReleased(KEY_A));
    EXPECT_TRUE(IsKeyUp(KEY_A));
    gfx_input_poll();
    EXPECT_FALSE(IsKeyReleased(KEY_A));
    // Out-of-range codes answer "not down" instead of reading outside the key table.
    EXPECT_FALSE(IsKeyDown(-5));
    EXPECT_FALSE(IsKeyPressed(100000));
}

TEST_F(Input, KeyAndCharacterQueuesAreReadOldestFirst) {
    gfx_input_key(KEY_LEFT_CONTROL, true);
    gfx_input_key(KEY_C, true);
    gfx_input_char('h');
    gfx_input_char(0x00e9);  // e with acute accent
    gfx_input_poll();
    EXPECT_EQ(GetKeyPressed(), KEY_LEFT_CONTROL);
    EXPECT_EQ(GetKeyPressed(), KEY_C);
    EXPECT_EQ(GetKeyPressed(), 0);
    EXPECT_EQ(GetCharPressed(), 'h');
    EXPECT_EQ(GetCharPressed(), 0x00e9);
    EXPECT_EQ(GetCharPressed(), 0);
    gfx_input_poll();  // the queues hold one frame's input only
    EXPECT_EQ(GetKeyPressed(), 0);
}

TEST_F(Input, MousePositionDeltaScaleAndButtons) {
    gfx_input_mouse_move(100, 50);
    gfx_input_poll();
    gfx_input_mouse_move(110, 40);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    gfx_input_poll();
    EXPECT_FLOAT_EQ(GetMousePosition().x, 110);
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 10);
    EXPECT_FLOAT_EQ(GetMouseDelta().y, -10);
    EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    EXPECT_FALSE(IsMouseButtonPressed(MOUSE_BUTTON_RIGHT));
    // Interface scaling: (110 + 10) x 0.5 = 60 and (40 + 0) x 0.5 = 20; the delta is raw.
    SetMouseOffset(10, 0);
    SetMouseScale(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(GetMousePosition().x, 60);
    EXPECT_FLOAT_EQ(GetMousePosition().y, 20);
    EXPECT_EQ(GetMouseX(), 60);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_input_poll();
    EXPECT_TRUE(IsMouseButtonReleased(MOUSE_BUTTON_LEFT));
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 0);
}

// The lock of a first-person camera: the cursor hides and holds, the pointer starts from the
// window's centre (so locking moves nothing), and movement keeps coming as deltas; each way
// of letting go frees it, and a new window never starts locked.
TEST_F(Input, DisabledCursorHidesAndKeepsReportingMovement) {
    gfx_input_mouse_move(10, 20);
    gfx_input_poll();
    EXPECT_FALSE(IsCursorHidden());
    DisableCursor();
    EXPECT_TRUE(IsCursorHidden());
    EXPECT_TRUE(gfx_cursor_locked());
    EXPECT_FLOAT_EQ(GetMousePosition().x, 160);
    EXPECT_FLOAT_EQ(GetMousePosition().y, 100);
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 0);
    gfx_input_poll();
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 0);
    gfx_input_mouse_move(175, 90);
    gfx_input_poll();
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 15);
    EXPECT_FLOAT_EQ(GetMouseDelta().y, -10);
    EnableCursor();
    EXPECT_FALSE(IsCursorHidden());
    EXPECT_FALSE(gfx_cursor_locked());

    struct { void (*let_go)(void); bool hidden; } ways[] = {{EnableCursor, false}, {ShowCursor, false}, {HideCursor, true}};
    for (const auto &way : ways) {
        DisableCursor();
        way.let_go();
        EXPECT_FALSE(gfx_cursor_locked());
        EXPECT_EQ(IsCursorHidden(), way.hidden);
    }
    DisableCursor();
    CloseWindow();
    InitWindow(320, 200, "input");
    EXPECT_FALSE(gfx_cursor_locked());
    EXPECT_FALSE(IsCursorHidden());
}

TEST_F(Input, WheelReportsTheLargerAxisForOneFrame) {
    gfx_input_wheel(0, -1);
    gfx_input_poll();
    EXPECT_FLOAT_EQ(GetMouseWheelMove(), -1);
    gfx_input_wheel(2, 0.5f);
    gfx_input_poll();
    EXPECT_FLOAT_EQ(GetMouseWheelMove(), 2);
    EXPECT_FLOAT_EQ(GetMouseWheelMoveV().y, 0.5f);
    gfx_input_poll();
    EXPECT_FLOAT_EQ(GetMouseWheelMove(), 0);
}

TEST_F(Input, DroppedFilesStayUntilUnloaded) {
    EXPECT_FALSE(IsFileDropped());
    gfx_input_drop_files({"/tmp/a.png", "/tmp/b model.glb"});
    gfx_input_poll();
    ASSERT_TRUE(IsFileDropped());
    FilePathList list = LoadDroppedFiles();
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.paths[0], "/tmp/a.png");
    EXPECT_STREQ(list.paths[1], "/tmp/b model.glb");
    gfx_input_poll();
    EXPECT_TRUE(IsFileDropped());  // a drop lasts until the program takes it
    UnloadDroppedFiles(list);
    EXPECT_FALSE(IsFileDropped());
}

TEST_F(Input, ExitKeyClosesUnlessCleared) {
    SetExitKey(KEY_NULL);
    gfx_input_key(KEY_ESCAPE, true);
    gfx_input_poll();
    EXPECT_FALSE(WindowShouldClose());
    gfx_input_key(KEY_ESCAPE, false);
    SetExitKey(KEY_Q);
    gfx_input_key(KEY_Q, true);
    gfx_input_poll();
    EXPECT_TRUE(WindowShouldClose());
}

TEST_F(Input, FrameTimeFollowsTheClock) {
    gfx_clock_set(10.0);
    BeginDrawing();
    EndDrawing();
    EXPECT_DOUBLE_EQ(GetTime(), 10.0);
    gfx_clock_advance(0.25);
    BeginDrawing();
    EndDrawing();
    // From the end of the last frame to the end of this one.
    EXPECT_FLOAT_EQ(GetFrameTime(), 0.25f);
    gfx_clock_release();
    EXPECT_GE(GetTime(), 10.25);  // real time goes on from the set clock
}

TEST_F(Input, ClipboardWithoutAWindowKeepsText) {
    SetClipboardText("hello");
    ASSERT_NE(GetClipboardText(), nullptr);
    EXPECT_STREQ(GetClipboardText(), "hello");
    SetClipboardText("");
    EXPECT_EQ(GetClipboardText(), nullptr);
}

}  // namespace
