// gfx_smoke.cpp - Renders the graphics layer's smoke scene headless and saves the screen as a
// PNG: `gfx_smoke out.png`. Used to make and look at the tests' reference picture.
#include "gfx_test.h"
#include "smoke_scene.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gfx_smoke out.png\n");
        return 2;
    }
    gfx_set_backend(GFX_BACKEND_HEADLESS);
    InitWindow(kSmokeWidth, kSmokeHeight, "smoke");
    if (!IsWindowReady()) return 1;
    SmokeScene s = smoke_load();
    BeginDrawing();
    smoke_draw(s);
    Image shot = LoadImageFromScreen();
    EndDrawing();
    bool ok = ExportImage(shot, argv[1]);
    UnloadImage(shot);
    smoke_unload(s);
    CloseWindow();
    return ok ? 0 : 1;
}
