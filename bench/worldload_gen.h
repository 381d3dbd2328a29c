// worldload_gen.h - A generated world file for the load benchmark: deterministic "vek-world" text
// of N parts laid out as built worlds are, in the writer's own layout.
//
// The world is made of houses: a Model of ten parts (a floor, walls, a roof wedge, a door, a
// lamp post, a mesh and a ball) whose PrimaryPart is its floor, with a Weld between two of its
// parts and a PointLight in the lamp; every other house has a Decal on a wall, every tenth
// carries attributes and tags, every twentieth a ParticleEmitter, a script and a folder of
// values. A few screens with frames and labels, the services' own properties and a team close
// the file. Numbers are what the writer makes of a built world: positions on a quarter-stud
// grid, whole-number colours, orientations in right angles with some odd turns. Parts: exactly
// N (N a multiple of 10); about 300 bytes of text a part.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct WorldGen {
  std::string text;
  int parts = 0;     // BaseParts written
  int instances = 0; // every instance object written
  uint64_t seed = 0x5eed1234abcdULL;

  // A deterministic stream: the same N always gives the same bytes.
  uint32_t next() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32_t)(seed >> 33);
  }
  int pick(int n) { return (int)(next() % (uint32_t)n); }

  void add(const char *s) { text += s; }
  void addf(const char *fmt, double a) {
    char buf[64];
    snprintf(buf, sizeof buf, fmt, a);
    text += buf;
  }
  void num(double x) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.6g", x);
    text += buf;
  }
  void v3(const char *name, double x, double y, double z) {
    text += ", \"";
    text += name;
    text += "\": [";
    num(x);
    text += ", ";
    num(y);
    text += ", ";
    num(z);
    text += "]";
  }
  void indent(int level) { text.append((size_t)level * 2, ' '); }

  // The head of an instance object up to its Children array's opening.
  void head(int level, const char *cls, const std::string &name, int id = 0) {
    indent(level);
    text += "{\"ClassName\": \"";
    text += cls;
    text += "\", \"Name\": \"";
    text += name;
    text += "\"";
    if (id) addf(", \"Id\": %.0f", id);
    instances++;
  }

  void part(int level, const char *cls, const std::string &name, int id, double x, double y, double z, double sx,
            double sy, double sz) {
    head(level, cls, name, id);
    parts++;
    v3("Position", x, y, z);
    v3("Size", sx, sy, sz);
    int turn = pick(10);
    v3("Orientation", 0, turn < 7 ? 0 : turn < 9 ? 90 : 12.5 * pick(8), 0);
    text += ", \"Color\": [";
    num(pick(256));
    text += ", ";
    num(pick(256));
    text += ", ";
    num(pick(256));
    text += "]";
    add(pick(8) ? ", \"Transparency\": 0" : ", \"Transparency\": 0.5");
    add(pick(5) ? ", \"Anchored\": true" : ", \"Anchored\": false");
    add(pick(12) ? ", \"CanCollide\": true" : ", \"CanCollide\": false");
    if (!pick(15)) add(", \"Reflectance\": 0.25");
    if (!pick(20)) add(", \"CastShadow\": false");
    if (!pick(30)) add(", \"Locked\": true");
  }

  static const char *material(int i) {
    static const char *const m[] = {"Wood", "Brick", "Concrete", "Slate", "Metal", "Grass", "Marble", "Neon"};
    return m[i % 8];
  }

  // One house of ten parts at grid cell (cx, cz); ids are the house's floor and door.
  void house(int level, int n, double cx, double cz, int floor_id, int door_id, bool last) {
    std::string hn = "House" + std::to_string(n);
    head(level, "Model", hn);
    text += ", \"Props\": {\"PrimaryPart\": {\"Ref\": " + std::to_string(floor_id) + "}}";
    if (n % 10 == 0) {
      text += ", \"Attributes\": {\"Level\": " + std::to_string(n % 7) +
              ", \"Owner\": \"player" + std::to_string(n % 97) + "\", \"Spawn\": {\"Vector3\": [";
      num(cx);
      text += ", 4, ";
      num(cz);
      text += "]}}, \"Tags\": [\"Building\", \"Zone" + std::to_string(n % 5) + "\"]";
    }
    text += ", \"Children\": [\n";
    int l = level + 1;
    const char *mat = material(n);
    // Floor, with the weld to the door.
    part(l, "Part", "Floor", floor_id, cx, 0.5, cz, 16, 1, 16);
    text += ", \"Props\": {\"Material\": \"" + std::string(mat) + "\"}, \"Children\": [\n";
    head(l + 1, "Weld", "DoorHinge");
    text += ", \"Props\": {\"Part0\": {\"Ref\": " + std::to_string(floor_id) + "}, \"Part1\": {\"Ref\": " +
            std::to_string(door_id) + "}, \"C0\": [0, 0.5, 8, 1, 0, 0, 0, 1, 0, 0, 0, 1]}, \"Children\": []}]},\n";
    // Four walls, one with a decal.
    for (int w = 0; w < 4; w++) {
      double dx = w == 0 ? -7.5 : w == 1 ? 7.5 : 0, dz = w == 2 ? -7.5 : w == 3 ? 7.5 : 0;
      part(l, "Part", "Wall" + std::to_string(w + 1), 0, cx + dx, 5, cz + dz, w < 2 ? 1 : 16, 8, w < 2 ? 16 : 1);
      if (w == 0 && n % 2 == 0) {
        text += ", \"Props\": {\"Material\": \"Brick\"}, \"Children\": [\n";
        head(l + 1, "Decal", "Sign");
        text += ", \"Props\": {\"Texture\": \"images/sign" + std::to_string(n % 13) +
                ".png\", \"Face\": \"Left\"}, \"Children\": []}]},\n";
      } else {
        text += w == 3 && n % 3 ? ", \"Props\": {\"Material\": \"WoodPlanks\"}, \"Children\": []},\n"
                                : ", \"Children\": []},\n";
      }
    }
    part(l, "WedgePart", "Roof", 0, cx, 10, cz, 16, 2, 16);
    text += ", \"Props\": {\"Material\": \"Slate\"}, \"Children\": []},\n";
    part(l, "Part", "Door", door_id, cx, 3, cz + 8, 4, 6, 0.5);
    text += ", \"Children\": []},\n";
    part(l, "Part", "LampPost", 0, cx + 9.25, 4, cz + 9.25, 0.5, 8, 0.5);
    text += ", \"Children\": [\n";
    head(l + 1, "PointLight", "Light");
    text += ", \"Props\": {\"Brightness\": 2, \"Color\": [255, 214, 170], \"Range\": 16}, \"Children\": []}";
    if (n % 20 == 0) {
      text += ",\n";
      head(l + 1, "ParticleEmitter", "Smoke");
      text += ", \"Props\": {\"Rate\": 5, \"Lifetime\": [2, 4], \"Color\": [0, 0.5, 0.5, 0.5, 1, 0.2, 0.2, 0.2], "
              "\"Size\": [0, 1, 0, 1, 3, 0.5], \"Acceleration\": [0, 2, 0]}, \"Children\": []}";
    }
    text += "]},\n";
    part(l, "MeshPart", "Barrel", 0, cx - 5, 1.5, cz - 5, 2, 3, 2);
    text += ", \"Props\": {\"MeshId\": \"meshes/barrel.obj\", \"DoubleSided\": true}, \"Children\": []},\n";
    part(l, "Part", "Ball", 0, cx + 4, 1, cz - 4, 2, 2, 2);
    text += ", \"Shape\": \"Ball\", \"Children\": []}";
    if (n % 20 == 0) {
      text += ",\n";
      head(l, "Script", "Door");
      text += ", \"File\": \"scripts/door.vek\", \"Children\": []},\n";
      head(l, "Folder", "Stats");
      text += ", \"Children\": [\n";
      head(l + 1, "StringValue", "Title");
      text += ", \"Value\": \"Home of player" + std::to_string(n % 97) + "\", \"Children\": []},\n";
      head(l + 1, "NumberValue", "Price");
      text += ", \"Value\": 1250.5, \"Children\": []},\n";
      head(l + 1, "BoolValue", "ForSale");
      text += ", \"Value\": true, \"Children\": []},\n";
      head(l + 1, "ObjectValue", "Entrance");
      text += ", \"Props\": {\"Value\": {\"Ref\": " + std::to_string(door_id) + "}}, \"Children\": []}]}";
    }
    text += "]}";
    text += last ? "" : ",\n";
  }

  void screens() {
    text += "  \"Screens\": [\n";
    head(2, "ScreenGui", "Hud");
    text += ", \"Props\": {\"ResetOnSpawn\": false}, \"Children\": [\n";
    for (int i = 0; i < 8; i++) {
      head(3, "Frame", "Panel" + std::to_string(i));
      text += ", \"Props\": {\"BackgroundColor3\": [20, 24, 32], \"BackgroundTransparency\": 0.25, "
              "\"BorderSizePixel\": 0, \"Position\": [0, 10, " +
              std::to_string(i) + "e-1, 0], \"AnchorPoint\": [0, 0.5], \"Size\": [0.2, 0, 0, 40]}, \"Children\": [\n";
      head(4, "UICorner", "Round");
      text += ", \"Props\": {\"CornerRadius\": [0, 6]}, \"Children\": []},\n";
      head(4, "TextLabel", "Caption");
      text += ", \"Props\": {\"Text\": \"Item " + std::to_string(i) +
              "\", \"TextColor3\": [255, 255, 255], \"TextSize\": 18, \"Font\": \"GothamBold\", "
              "\"TextXAlignment\": \"Left\", \"Size\": [1, -12, 1, 0]}, \"Children\": []}]}";
      text += i < 7 ? ",\n" : "";
    }
    text += "]}],\n";
  }

  // The whole file for `n` parts (a multiple of 10).
  void world(int n) {
    text.clear();
    parts = instances = 0;
    text.reserve((size_t)n * 280 + 4096);
    add("{\n  \"format\": \"vek-world\",\n  \"version\": 1,\n  \"Gravity\": 196.2,\n");
    add("  \"Services\": {\"World\": {\"_\": 0, \"Props\": {\"FallenPartsDestroyHeight\": -200}}, \"Environment\": "
        "{\"_\": 0, \"Props\": {\"Ambient\": [90, 90, 100], \"ClockTime\": 17.5}}},\n");
    add("  \"World\": [\n");
    int houses = n / 10;
    int side = 1;
    while (side * side < houses) side++;
    for (int h = 0; h < houses; h++)
      house(2, h, (h % side) * 24.0 - side * 12.0, (h / side) * 24.0 - side * 12.0, 2 * h + 1, 2 * h + 2,
            h == houses - 1);
    add("],\n  \"Environment\": [],\n  \"Shared\": [],\n  \"ServerScripts\": [],\n  \"ServerOnly\": [],\n");
    screens();
    add("  \"StartingTools\": [],\n  \"PlayerScripts\": [],\n  \"CharacterScripts\": [],\n  \"Teams\": [\n");
    head(2, "Team", "Builders");
    add(", \"Props\": {\"TeamColor\": 23}, \"Children\": []}],\n");
    add("  \"Audio\": [],\n  \"Chat\": [],\n  \"PlayerSetup\": []\n}\n");
  }
};
