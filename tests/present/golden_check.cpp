// golden_check.cpp - Compares a picture vekview rendered with its committed golden by the
// graphics tests' rule (smoke_images_match): `present_golden_check ACTUAL GOLDEN`. Exits 0 when
// they match, 1 with the figures when they do not, or when the golden shows hardly anything but
// the sky (a golden of an empty view would let an empty rendering pass).
#include "raylib.h"
#include "smoke_scene.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: present_golden_check ACTUAL.png GOLDEN.png\n");
        return 2;
    }
    SetTraceLogLevel(LOG_WARNING);
    Image shot = LoadImage(argv[1]), ref = LoadImage(argv[2]);
    int code = 0;
    SmokeDiff diff;
    if (!IsImageValid(shot) || !IsImageValid(ref)) {
        fprintf(stderr, "cannot read %s\n", IsImageValid(shot) ? argv[2] : argv[1]);
        code = 1;
    } else if (!smoke_images_match(shot, ref, &diff)) {
        if (diff.off < 0)
            fprintf(stderr, "%s is %dx%d, the golden %dx%d\n", argv[1], shot.width, shot.height, ref.width, ref.height);
        else
            fprintf(stderr, "%s differs from %s: %d pixels by more than 24 (at most %d), mean %.3f per channel (at most 1.5)\n",
                    argv[1], argv[2], diff.off, diff.offLimit, diff.mean);
        code = 1;
    } else {
        // The sky colour of the view is (152, 196, 236): at least a tenth of the golden is
        // something else.
        int drawn = 0;
        for (int y = 0; y < ref.height; y++)
            for (int x = 0; x < ref.width; x++) {
                Color c = GetImageColor(ref, x, y);
                if (c.r != 152 || c.g != 196 || c.b != 236) drawn++;
            }
        if (drawn < ref.width * ref.height / 10) {
            fprintf(stderr, "%s shows almost nothing but the sky (%d pixels drawn)\n", argv[2], drawn);
            code = 1;
        }
    }
    if (code == 0) printf("%s matches: %d pixels off, mean %.3f\n", argv[1], diff.off, diff.mean);
    UnloadImage(shot);
    UnloadImage(ref);
    return code;
}
