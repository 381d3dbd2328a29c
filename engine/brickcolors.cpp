// brickcolors.cpp - The named brick colours and the nearest-colour search.
#include <cmath>
#include <cstring>
#include <iterator>

#include "catalog.h"

namespace {

// "Deep orange" stands twice (1005 and 1017): a look-up by name finds the first.
// "Medium stone grey" (194) is the default wherever a BrickColor is needed.
constexpr BrickColorRow brickcolors[] = {
    {"White", 1, 242, 243, 243},
    {"Grey", 2, 161, 165, 162},
    {"Light yellow", 3, 249, 233, 153},
    {"Brick yellow", 5, 215, 197, 154},
    {"Light green (Mint)", 6, 194, 218, 184},
    {"Light reddish violet", 9, 232, 186, 200},
    {"Pastel Blue", 11, 128, 187, 219},
    {"Light orange brown", 12, 203, 132, 66},
    {"Nougat", 18, 204, 142, 105},
    {"Bright red", 21, 196, 40, 28},
    {"Med. reddish violet", 22, 196, 112, 160},
    {"Bright blue", 23, 13, 105, 172},
    {"Bright yellow", 24, 245, 205, 48},
    {"Earth orange", 25, 98, 71, 50},
    {"Black", 26, 27, 42, 53},
    {"Dark grey", 27, 109, 110, 108},
    {"Dark green", 28, 40, 127, 71},
    {"Medium green", 29, 161, 196, 140},
    {"Lig. Yellowich orange", 36, 243, 207, 155},
    {"Bright green", 37, 75, 151, 75},
    {"Dark orange", 38, 160, 95, 53},
    {"Light bluish violet", 39, 193, 202, 222},
    {"Light blue", 45, 180, 210, 228},
    {"Light red", 100, 238, 196, 182},
    {"Medium red", 101, 218, 134, 122},
    {"Medium blue", 102, 110, 153, 202},
    {"Light grey", 103, 199, 193, 183},
    {"Bright violet", 104, 107, 50, 124},
    {"Br. yellowish orange", 105, 226, 155, 64},
    {"Bright orange", 106, 218, 133, 65},
    {"Bright bluish green", 107, 0, 143, 156},
    {"Earth yellow", 108, 104, 92, 67},
    {"Bright bluish violet", 110, 67, 84, 147},
    {"Medium bluish violet", 112, 104, 116, 172},
    {"Med. yellowish green", 115, 199, 210, 60},
    {"Med. bluish green", 116, 85, 165, 175},
    {"Light bluish green", 118, 183, 215, 213},
    {"Br. yellowish green", 119, 164, 189, 71},
    {"Lig. yellowish green", 120, 217, 228, 167},
    {"Med. yellowish orange", 121, 231, 172, 88},
    {"Br. reddish orange", 123, 211, 111, 76},
    {"Bright reddish violet", 124, 146, 57, 120},
    {"Light orange", 125, 234, 184, 146},
    {"Sand blue", 135, 116, 134, 157},
    {"Sand violet", 136, 135, 124, 144},
    {"Medium orange", 137, 224, 152, 100},
    {"Sand yellow", 138, 149, 138, 115},
    {"Earth blue", 140, 32, 58, 86},
    {"Earth green", 141, 39, 70, 45},
    {"Sand blue metallic", 145, 121, 136, 161},
    {"Sand red", 153, 149, 121, 119},
    {"Dark red", 154, 123, 46, 47},
    {"Gun metallic", 168, 117, 108, 98},
    {"Medium stone grey", 194, 163, 162, 165},
    {"Dark stone grey", 199, 99, 95, 98},
    {"Reddish brown", 192, 105, 64, 40},
    {"Institutional white", 1001, 248, 248, 248},
    {"Mid gray", 1002, 205, 205, 205},
    {"Really black", 1003, 17, 17, 17},
    {"Really red", 1004, 255, 0, 0},
    {"Deep orange", 1005, 255, 176, 0},
    {"Alder", 1006, 180, 128, 255},
    {"Dusty Rose", 1007, 163, 75, 75},
    {"Olive", 1008, 193, 190, 66},
    {"New Yeller", 1009, 255, 255, 0},
    {"Really blue", 1010, 0, 0, 255},
    {"Navy blue", 1011, 0, 32, 96},
    {"Deep blue", 1012, 33, 84, 185},
    {"Cyan", 1013, 4, 175, 236},
    {"CGA brown", 1014, 170, 85, 0},
    {"Magenta", 1015, 170, 0, 170},
    {"Pink", 1016, 255, 102, 204},
    {"Deep orange", 1017, 255, 175, 0},
    {"Teal", 1018, 18, 238, 212},
    {"Toothpaste", 1019, 0, 255, 255},
    {"Lime green", 1020, 0, 255, 0},
    {"Camo", 1021, 58, 125, 21},
    {"Grime", 1022, 127, 142, 100},
    {"Lavender", 1023, 140, 91, 159},
    {"Pastel light blue", 1024, 175, 221, 255},
    {"Pastel orange", 1025, 255, 201, 201},
    {"Pastel violet", 1026, 177, 167, 255},
    {"Pastel blue-green", 1027, 159, 243, 233},
    {"Pastel green", 1028, 204, 255, 204},
    {"Pastel yellow", 1029, 255, 255, 204},
    {"Pastel brown", 1030, 255, 204, 153},
    {"Royal purple", 1031, 98, 37, 209},
    {"Hot pink", 1032, 255, 0, 191},
};

} // namespace

// Hands out the table itself, which lasts as long as the program and must not be freed; count may
// be null. Rows are found by position, not by colour number: index 3 is Brick yellow, number 5,
// and Reddish brown, 192, stands after 199.
const BrickColorRow *brickcolor_list(int *count) {
  if (count) *count = static_cast<int>(std::size(brickcolors));
  return brickcolors;
}

// Compares whole names, case and spelling included: "Mid gray" is found, "Mid grey" is not. The
// result points into the table. A null or unknown name gives null, with no default put in its
// place, so the caller must handle that.
const BrickColorRow *brickcolor_find(const char *name) {
  if (!name) return nullptr;
  for (const BrickColorRow &row : brickcolors)
    if (strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

// Takes channels from 0 to 1 and never returns null. The row found may be the second "Deep
// orange": red 1, green 175 / 255, blue 0 matches number 1017, while 1005 is one step of green
// away. Going back by name then gives 1005, so keep the number where the exact row matters.
const BrickColorRow *brickcolor_nearest(float r, float g, float b) {
  // Single precision throughout, and only a strictly nearer row replaces the best, so the
  // first of equally near rows wins. Every colour gets an answer: channels far outside 0..1
  // still find their nearest row, and NaN channels (no row is nearer than another) the first.
  const BrickColorRow *best = &brickcolors[0];
  // A finite distance is below this, so the first row normally takes over at once. A distance that
  // overflows to infinity is not, and the first row set above then stays.
  float best_d = INFINITY;
  for (const BrickColorRow &row : brickcolors) {
    // The input is scaled to the table's 0 to 255 but not rounded, so fractions still count when
    // two rows are close.
    float dr = r * 255.0f - row.r, dg = g * 255.0f - row.g, db = b * 255.0f - row.b;
    // The square root is left out because it would not change which row is nearest. For pure red,
    // Really red scores 0 and Bright red 59 * 59 + 40 * 40 + 28 * 28 = 5865.
    float d = dr * dr + dg * dg + db * db;
    // Making this <= would let the last of equal rows win, and with it change which row a tie
    // returns.
    if (d < best_d) {
      best_d = d;
      best = &row;
    }
  }
  return best;
}
