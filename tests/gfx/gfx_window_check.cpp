// gfx_window_check.cpp - Opens a real GLFW window (run under a virtual X server by the test
// suite), draws into it and reads the picture back, and checks the window calls around it:
// size limits, cursor shapes without a GLFW shape, the clipboard and borderless full screen.
// Exits 0 when everything holds, 1 with a message otherwise.
#include "gfx_test.h"
#include "raylib.h"

#include <cstdio>
#include <cstring>

namespace {
int failures = 0;
void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "window check failed: %s\n", what);
        failures++;
    }
}
}  // namespace

int main() {
    gfx_set_backend(GFX_BACKEND_WINDOW);
    SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_VSYNC_HINT | FLAG_MSAA_4X_HINT);
    InitWindow(200, 120, "window check");
    if (!IsWindowReady()) {
        fprintf(stderr, "window check failed: no window\n");
        return 1;
    }
    check(gfx_has_gl(), "OpenGL context");
    check(GetScreenWidth() == 200 && GetScreenHeight() == 120, "window size");
    check(IsWindowState(FLAG_WINDOW_RESIZABLE), "resizable flag");
    SetWindowMinSize(100, 60);
    SetMouseCursor(MOUSE_CURSOR_RESIZE_NWSE);  // no such shape in GLFW 3.3: the crosshair
    SetMouseCursor(MOUSE_CURSOR_DEFAULT);
    SetClipboardText("vek clipboard");
    const char *clip = GetClipboardText();
    check(clip && std::strcmp(clip, "vek clipboard") == 0, "clipboard");
    Vector2 dpi = GetWindowScaleDPI();
    check(dpi.x > 0 && dpi.y > 0, "DPI scale");
    BeginDrawing();
    ClearBackground(Color{0, 128, 0, 255});
    DrawRectangle(10, 10, 20, 20, Color{255, 0, 0, 255});
    Image shot = LoadImageFromScreen();
    EndDrawing();
    Color c = GetImageColor(shot, 15, 15), b = GetImageColor(shot, 100, 100);
    check(c.r == 255 && c.g == 0 && c.b == 0, "rectangle pixel");
    check(b.r == 0 && b.g == 128 && b.b == 0, "background pixel");
    UnloadImage(shot);
    ToggleBorderlessWindowed();
    for (int i = 0; i < 3; i++) {
        BeginDrawing();
        EndDrawing();
    }
    check(IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE), "borderless flag");
    check(GetScreenWidth() == 640 && GetScreenHeight() == 480, "borderless covers the 640 x 480 screen");
    ToggleBorderlessWindowed();
    for (int i = 0; i < 3; i++) {
        BeginDrawing();
        EndDrawing();
    }
    check(GetScreenWidth() == 200 && GetScreenHeight() == 120, "size restored");
    check(!WindowShouldClose(), "no close request");
    CloseWindow();
    return failures == 0 ? 0 : 1;
}
