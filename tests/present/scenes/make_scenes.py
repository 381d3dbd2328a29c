#!/usr/bin/env python3
"""make_scenes.py - Writes the game folders of the presentation's golden scenes.

Each folder is a small game in edit mode (no scripts) that vekview renders; scenes.txt says with
which options, and the goldens/ folder holds the pictures they must match.

- materials/: one 4 x 4 x 2 block per Material (all 36 values, ForceField and Air included) in
  a wall of six rows facing +z, coloured by column, so every texture recipe, tint and glow shows.
- kinds/: every part kind on a 64 x 64 Baseplate (its grid lines 4 studs apart): a block, a
  ball, a cylinder, a wedge, a corner wedge, a truss, a seat, a spawn location, a MeshPart of a
  GLB model with its own colour, a MeshPart of an OBJ model that takes the part's colour, and a
  Sprite showing images/arrow.png (an arrow pointing up and to the left on yellow, so a mirrored
  image shows).
- glow/: transparency (three coloured panes in front of an opaque block, a Glass block), Neon
  (a block and a ball) and a ForceField shell around a ball.
  These three keep their Environment on the classic path (RealisticGraphics false), so the
  scenes with --realistic or --ultra show what those switches change.
- terrain/: a 32 x 32 cell terrain (terrain.bin, 2 studs a cell) of hills around a lake whose
  water lies at y = 0, sand at the shore, rock and snow up high, steep grass turning to dirt; a
  hut on the shore. The default Environment: realistic lighting with the sun's shadows.
- walk/: a Baseplate, a SpawnLocation for the player's avatar and a walker: a model with a
  Humanoid whose root part is a MeshPart of a skinned model (models/walker.glb, the column of
  ../make_skin_glbs.py with its clips), which a script sends walking along +x. Played
  with --play, the avatar spawns and the column shows its Walk clip part-way through.
- sky_*/: the sky behind a Baseplate with a row of blocks running away from the camera, each
  scene one Environment: dawn (the sun rising in the east with its glow, thin clouds), noon (the
  sun high over a cloud layer), night (the moon and the stars), fog (a near linear fog whose
  colour the horizon takes), an Atmosphere (haze in the afternoon), and a skybox of six images
  (sky_box/images/: one colour a face with a white arrow pointing to the face's top, so a face
  turned or swapped shows).

- post/, post_bloom/, post_blur/, post_color/, post_rays/, post_dof/: no effect (the realistic
  look's scene), then one post effect each under the
  Environment, on one layout: a grass field with a red block, a blue ball, a yellow cylinder and
  a white block at growing distances, a magenta Neon bar, a white Neon ball, and a row of tall pillars far off
  against the low afternoon sun (ClockTime 17), which the sun rays look into. The Environment
  keeps the classic path, so each effect shows alone; post/ with --realistic or --ultra shows the
  realistic look. Drawn with --post (the engine program's frame).

- gui/: the game GUI in and over the 3D view, seen from +z. A board whose Back face (towards the
  camera) carries a SurfaceGui of 240 x 144 pixels (blue and red panels, a label); a cube whose
  SurfaceGui has Brightness 0.5 (a darkened yellow); behind a wall, a part whose AlwaysOnTop
  SurfaceGui shows through it. BillboardGuis: a pixel-sized label over a ball, a stud-sized one
  over the board, one behind the wall (hidden: its part is in a Model) and an AlwaysOnTop one
  beside it (shown). In
  Screens: a title bar and a ViewportFrame showing a red block and a blue ball from its
  automatic camera, in the bottom right corner.

- fx_looks/: Fire, Smoke, Sparkles and a ParticleEmitter (orange turning blue, shot upward in a
  cone) on four dark pedestals, pictured after 90 frames of their effects (--frames).
- fx_explosion/: an Explosion of BlastRadius 4 inside a Model, read with the world and so
  bursting as it loads, pictured 9 frames later: sparks, the fading flash and smoke.
- fx_ribbons/: three Beams between posts (straight with a red-to-yellow colour, curved over 20
  segments glowing blue, widening and facing the camera) and two Trails behind parts that a
  script sends round circles; played for a second (--play) so the trails stretch out.
- fx_marks/: the arrow image as Decals on a block's front and top, a brick image as a Texture
  tiled 4 by 2 studs over a wall, a Highlight round a two-part model, and a rope (Length 10 over 6
  studs, sagging), a rod and a spring of 5 coils between posts, with their attachments shown.
- fx_script/: not a golden scene: the script scripts/effects.vek emits 25 particles from a
  ParticleEmitter, sets off an Explosion inside a Model and then clears the emitter, for
  vekview's record of effect commands (present.vekview).

Run it from anywhere: python3 tests/present/scenes/make_scenes.py
"""
import json
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache folder beside the fixture scripts
sys.path.insert(0, os.path.join(HERE, ".."))
import make_skin_glbs  # noqa: E402  (the skinned column and its clips)

# An Environment on the classic path, for the scenes whose realistic form is a separate row.
CLASSIC = {"Environment": {"_": 0, "Props": {"RealisticGraphics": False}}}

MATERIALS = [
    "Plastic", "SmoothPlastic", "Neon", "Wood", "WoodPlanks", "Marble", "Basalt", "Slate", "CrackedLava",
    "Concrete", "Limestone", "Granite", "Pavement", "Brick", "Pebble", "Cobblestone", "Rock", "Sandstone",
    "CorrodedMetal", "DiamondPlate", "Foil", "Metal", "Grass", "LeafyGrass", "Sand", "Fabric", "Snow", "Mud",
    "Ground", "Asphalt", "Salt", "Ice", "Glacier", "Glass", "ForceField", "Air",
]
COLUMN_COLOURS = [[163, 162, 165], [196, 40, 28], [75, 151, 75], [13, 105, 172], [245, 205, 48], [218, 133, 65]]


def part(cls, name, pos, size, color, orientation=(0, 0, 0), transparency=0, props=None, shape=None):
    p = {"ClassName": cls, "Name": name, "Position": list(pos), "Size": list(size),
         "Orientation": list(orientation), "Color": list(color), "Transparency": transparency,
         "Anchored": True, "CanCollide": True}
    if shape:
        p["Shape"] = shape
    if props:
        p["Props"] = props
    p["Children"] = []
    return p


def world(parts, services=None):
    doc = {"format": "vek-world", "version": 1, "Gravity": 196.2}
    if services:
        doc["Services"] = services
    doc["World"] = parts
    return json.dumps(doc, indent=1) + "\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def png(width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\0" + b"".join(struct.pack("4B", *px) for px in row) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def arrow_png():
    """16 x 16: yellow with a blue border and a red arrow pointing up and to the left."""
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            c = (250, 210, 40, 255)
            if x in (0, 15) or y in (0, 15):
                c = (30, 60, 200, 255)
            elif (x == y and 3 <= x <= 12) or (y == 3 and 3 <= x <= 8) or (x == 3 and 3 <= y <= 8):
                c = (210, 30, 30, 255)
            row.append(c)
        rows.append(row)
    return png(16, 16, rows)


def gem_glb():
    """An octahedron 2 units across (x, z) and 3 tall (y from -1.5 to 1.5), flat normals, 8
    triangles of 3 vertices each through 16-bit indices, material base colour (0.2, 0.75, 0.9)."""
    top, bottom = (0, 1.5, 0), (0, -1.5, 0)
    ring = [(1, 0, 0), (0, 0, -1), (-1, 0, 0), (0, 0, 1)]
    tris = []
    for i in range(4):
        a, b = ring[i], ring[(i + 1) % 4]
        tris.append((a, b, top))
        tris.append((b, a, bottom))
    pos, nor = [], []
    for t in tris:
        u = [t[1][k] - t[0][k] for k in range(3)]
        v = [t[2][k] - t[0][k] for k in range(3)]
        n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        ln = sum(c * c for c in n) ** 0.5
        n = [c / ln for c in n]
        for p in t:
            pos.append(p)
            nor.append(n)
    count = len(pos)
    pos_b = b"".join(struct.pack("<3f", *p) for p in pos)
    nor_b = b"".join(struct.pack("<3f", *n) for n in nor)
    idx_b = b"".join(struct.pack("<H", i) for i in range(count))
    idx_b += b"\0" * ((4 - len(idx_b) % 4) % 4)
    blob = pos_b + nor_b + idx_b
    gltf = {
        "asset": {"version": "2.0", "generator": "make_scenes.py"},
        "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0, "name": "gem"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0}]}],
        "materials": [{"name": "gem", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.75, 0.9, 1],
                                                               "metallicFactor": 0, "roughnessFactor": 0.5}}],
        "buffers": [{"byteLength": len(blob)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(pos_b), "target": 34962},
                        {"buffer": 0, "byteOffset": len(pos_b), "byteLength": len(nor_b), "target": 34962},
                        {"buffer": 0, "byteOffset": len(pos_b) + len(nor_b), "byteLength": 2 * count,
                         "target": 34963}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3",
                       "min": [-1, -1.5, -1], "max": [1, 1.5, 1]},
                      {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"},
                      {"bufferView": 2, "componentType": 5123, "count": count, "type": "SCALAR"}],
    }
    js = json.dumps(gltf, separators=(",", ":")).encode()
    js += b" " * ((4 - len(js) % 4) % 4)
    body = struct.pack("<II", len(js), 0x4E4F534A) + js + struct.pack("<II", len(blob), 0x004E4942) + blob
    return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


# A house: a 2 x 1.5 x 2 box with a roof ridge along x, no normals (the shader finds the faces'),
# no materials (the part's colour shows).
HOUSE_OBJ = """# house.obj - a box with a gabled roof
v -1 0 -1
v 1 0 -1
v 1 0 1
v -1 0 1
v -1 1.5 -1
v 1 1.5 -1
v 1 1.5 1
v -1 1.5 1
v -1 2.5 0
v 1 2.5 0
f 1 2 3 4
f 1 5 6 2
f 2 6 7 3
f 3 7 8 4
f 4 8 5 1
f 5 9 10 6
f 7 10 9 8
f 5 8 9
f 6 10 7
"""


def materials_scene():
    parts = []
    for i, m in enumerate(MATERIALS):
        row, col = divmod(i, 6)
        parts.append(part("Part", m, ((col - 2.5) * 5, 27.5 - row * 5, 0), (4, 4, 2), COLUMN_COLOURS[col],
                          props={"Material": m}))
    return world(parts, CLASSIC)


def kinds_scene():
    grass, stone = [75, 151, 75], [163, 162, 165]
    parts = [
        part("Part", "Baseplate", (0, -0.5, 0), (64, 1, 64), grass),
        part("Part", "Block", (-12, 2, -8), (4, 4, 4), [196, 40, 28]),
        part("Part", "Ball", (-4, 2, -8), (4, 4, 4), [13, 105, 172], shape="Ball"),
        part("Part", "Cylinder", (4, 2, -8), (5, 4, 4), [245, 205, 48], shape="Cylinder"),
        part("TrussPart", "Truss", (12, 5, -8), (2, 10, 2), stone),
        part("WedgePart", "Wedge", (-12, 2, 0), (4, 4, 4), [218, 133, 65]),
        part("CornerWedgePart", "CornerWedge", (-4, 2, 0), (4, 4, 4), [107, 50, 124]),
        part("Seat", "Seat", (4, 0.5, 0), (2, 1, 2), [105, 64, 40]),
        part("SpawnLocation", "SpawnLocation", (12, 0.5, 0), (6, 1, 6), stone),
        part("MeshPart", "Gem", (-12, 3, 9), (2, 3, 2), [255, 255, 255], props={"MeshId": "models/gem.glb"}),
        part("MeshPart", "House", (-4, 1.25, 9), (4, 2.5, 4), [196, 40, 28], props={"MeshId": "models/house.obj"}),
        part("Sprite", "Arrow", (4, 3, 9), (4, 4, 0.2), [255, 255, 255], props={"Image": "images/arrow.png"}),
        part("Sprite", "FlippedArrow", (12, 3, 9), (4, 4, 0.2), [255, 255, 255],
             props={"Image": "images/arrow.png", "FlipX": True, "Pixelated": True}),
    ]
    return world(parts, CLASSIC)


def glow_scene():
    # The floor and the wall come first: a ForceField (Transparency 0) draws in the opaque pass
    # in tree order, so what stands behind it must be drawn before it.
    parts = [
        part("Part", "Floor", (0, -0.5, 0), (24, 1, 14), [99, 95, 98]),
        part("Part", "Wall", (0, 4, -6), (24, 8, 1), [163, 162, 165]),
        part("Part", "RedPane", (-6, 4, -3), (6, 6, 0.2), [255, 0, 0], transparency=0.5),
        part("Part", "GreenPane", (-4, 4, -1), (6, 6, 0.2), [0, 255, 0], transparency=0.5),
        part("Part", "BluePane", (-2, 4, 1), (6, 6, 0.2), [0, 0, 255], transparency=0.5),
        part("Part", "GlassBlock", (6, 2, 2), (3, 3, 3), [128, 128, 128], transparency=0.3,
             props={"Material": "Glass"}),
        part("Part", "NeonBar", (2, 7, 0), (6, 1, 1), [255, 0, 191], props={"Material": "Neon"}),
        part("Part", "NeonBall", (9, 6.5, 0), (2, 2, 2), [0, 255, 255], shape="Ball", props={"Material": "Neon"}),
        part("Part", "Core", (2, 1.5, 3), (2, 2, 2), [245, 205, 48], shape="Ball"),
        part("Part", "Shield", (2, 1.5, 3), (3.5, 3.5, 3.5), [13, 105, 172], props={"Material": "ForceField"}),
    ]
    return world(parts, CLASSIC)


TERRAIN_CELLS, TERRAIN_CELL = 32, 2.0
GRASS, DIRT, SAND, ROCK, SNOW = 0, 1, 2, 3, 4


def terrain_height(x, z):
    """Hills rising from a lake round (-8, 8): below 0 inside the lake, up to about 19 at the
    far corner."""
    lake = math.hypot(x + 8, z - 8)
    h = 0.35 * lake - 5 + 3 * math.sin(x * 0.25) * math.cos(z * 0.2)
    if x > 10 and z < -10:
        h += (x - 10) * 0.6 + (-10 - z) * 0.5  # a steep peak at the back right
    return h


def terrain_bin():
    """terrain.bin: magic, n, cell, origin x and z, then n x n heights, materials and water."""
    n = TERRAIN_CELLS + 1
    origin = -TERRAIN_CELLS * TERRAIN_CELL / 2
    heights, mats, water = [], [], []
    for zi in range(n):
        for xi in range(n):
            x, z = origin + xi * TERRAIN_CELL, origin + zi * TERRAIN_CELL
            h = terrain_height(x, z)
            heights.append(h)
            mats.append(SNOW if h > 14 else ROCK if h > 9 else SAND if h < 1.2 else GRASS)
            water.append(0.0)
    return (b"VEKTERR1" + struct.pack("<Ifff", n, TERRAIN_CELL, origin, origin)
            + struct.pack("<%df" % (n * n), *heights) + bytes(mats) + struct.pack("<%df" % (n * n), *water))


def terrain_scene():
    terrain = {"ClassName": "Terrain", "Name": "Terrain", "Props": {"WaterTransparency": 0.4}, "Children": []}
    wood, roof = [105, 64, 40], [196, 40, 28]
    h = terrain_height(4, 6)
    parts = [
        terrain,
        part("Part", "Hut", (4, h + 1.5, 6), (4, 3, 4), wood),
        part("WedgePart", "RoofFront", (4, h + 3.5, 7), (4.4, 1, 2.2), roof),
        part("WedgePart", "RoofBack", (4, h + 3.5, 5), (4.4, 1, 2.2), roof, orientation=(0, 180, 0)),
    ]
    return world(parts)


WALK_SCRIPT = """-- The walker sets off along +x at its walking speed and keeps going for the whole picture.
local humanoid = script.Parent.Humanoid
humanoid:MoveTo(Vector3.new(40, 0, 4))
"""


def walk_scene():
    stone = [163, 162, 165]
    walker = {"ClassName": "Model", "Name": "Walker", "Children": [
        # A walking root stands with its middle 3 studs up: 6 tall, the column meets the ground.
        dict(part("MeshPart", "HumanoidRootPart", (-10, 3, 4), (1.5, 6, 1.5), [255, 255, 255],
                  props={"MeshId": "models/walker.glb"}), Anchored=False),
        {"ClassName": "Humanoid", "Name": "Humanoid", "Children": []},
        {"ClassName": "Script", "Name": "Walk", "File": "scripts/walk.vek", "Children": []},
    ]}
    parts = [
        part("Part", "Baseplate", (0, -0.5, 0), (64, 1, 64), [75, 151, 75]),
        part("SpawnLocation", "SpawnLocation", (0, 0.5, -6), (6, 1, 6), stone),
        walker,
    ]
    return world(parts)


def sky_scene(env_props, env_children=()):
    """A Baseplate and five grey blocks along -z (20 to 160 studs away), under an Environment
    with env_props and the given instances (Sky, Clouds, Atmosphere) inside it."""
    parts = [part("Part", "Baseplate", (0, -0.5, -100), (256, 1, 256), [75, 151, 75])]
    for i, z in enumerate((-20, -40, -80, -120, -160)):
        parts.append(part("Part", "Block%d" % i, (6, 4, z), (4, 8, 4), [163, 162, 165]))
    doc = json.loads(world(parts, {"Environment": {"_": 0, "Props": env_props}}))
    doc["Environment"] = [dict(c, Children=[]) for c in env_children]
    return json.dumps(doc, indent=1) + "\n"


def sky_face_png(colour):
    """32 x 32 of one colour with a white arrow (a triangle over a bar) pointing to the top."""
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            arrow = (4 <= y < 14 and abs(x - 15.5) <= (y - 4) * 0.8) or (14 <= y < 26 and 13 <= x <= 18)
            row.append((255, 255, 255, 255) if arrow else tuple(colour) + (255,))
        rows.append(row)
    return png(32, 32, rows)


SKY_FACES = {"Ft": (200, 40, 40), "Bk": (40, 160, 60), "Lf": (40, 70, 200), "Rt": (220, 180, 30),
             "Up": (120, 60, 160), "Dn": (90, 90, 90)}


def sky_scenes():
    """The game folders of the sky scenes: name -> World.json text."""
    clouds = lambda cover: {"ClassName": "Clouds", "Name": "Clouds", "Props": {"Cover": cover, "Density": 0.8}}
    skybox = {"ClassName": "Sky", "Name": "Sky",
              "Props": {"Skybox" + f: "images/%s.png" % f.lower() for f in SKY_FACES}}
    return {
        "sky_dawn": sky_scene({"ClockTime": 6.4}, [clouds(0.35)]),
        "sky_noon": sky_scene({"ClockTime": 12}, [clouds(0.55)]),
        "sky_night": sky_scene({"ClockTime": 22}),
        "sky_fog": sky_scene({"FogStart": 10, "FogEnd": 150, "FogColor": [190, 200, 215]}),
        "sky_atmosphere": sky_scene({"ClockTime": 16.5},
                                    [{"ClassName": "Atmosphere", "Name": "Atmosphere",
                                      "Props": {"Density": 1, "Haze": 4}}]),
        "sky_box": sky_scene({}, [skybox]),
    }


# Each post scene's effect, with the properties that differ from the defaults.
POST_EFFECTS = {
    "bloom": ("BloomEffect", {"Intensity": 4, "Size": 40, "Threshold": 2.45}),
    "blur": ("BlurEffect", {"Size": 6}),
    "color": ("ColorCorrectionEffect", {"Brightness": 0.05, "Contrast": 0.3, "Saturation": -0.6,
                                        "TintColor": [255, 217, 178]}),
    "rays": ("SunRaysEffect", {"Intensity": 0.4, "Spread": 1}),
    "dof": ("DepthOfFieldEffect", {"FarIntensity": 1, "NearIntensity": 1, "FocusDistance": 22,
                                   "InFocusRadius": 4}),
}


def post_scene(effect):
    """The post scenes' layout with one effect (None: none) under the Environment."""
    stone, white = [163, 162, 165], [242, 243, 243]
    parts = [
        part("Part", "Baseplate", (20, -0.5, 0), (90, 1, 90), [75, 151, 75]),
        part("Part", "RedBlock", (6, 1.5, -3), (3, 3, 3), [196, 40, 28]),
        part("Part", "BlueBall", (12, 2, 4), (4, 4, 4), [13, 105, 172], shape="Ball"),
        part("Part", "YellowCylinder", (18, 1.5, -4), (3, 3, 3), [245, 205, 48], shape="Cylinder"),
        part("Part", "WhiteBlock", (26, 2, 2), (4, 4, 4), white),
        part("Part", "NeonBar", (14, 5, -1), (8, 1, 1), [255, 0, 191], props={"Material": "Neon"}),
        part("Part", "Lamp", (20, 6, 6), (2, 2, 2), [255, 255, 255], shape="Ball", props={"Material": "Neon"}),
    ]
    for i in range(9):
        parts.append(part("Part", "Pillar%d" % i, (40, 9, -16 + i * 4 + 8), (2, 18, 2), stone))
    env = []
    if effect:
        cls, props = POST_EFFECTS[effect]
        env.append({"ClassName": cls, "Name": cls, "Props": props, "Children": []})
    services = {"Environment": {"_": 0, "Props": {"ClockTime": 17, "RealisticGraphics": False}}}
    doc = json.loads(world(parts, services))
    doc["Environment"] = env
    return json.dumps(doc, indent=1) + "\n"


def gui_obj(cls, name, props=None, children=None, **fixed):
    o = {"ClassName": cls, "Name": name}
    o.update(fixed)
    if props:
        o["Props"] = props
    o["Children"] = children or []
    return o


def gui_panel(name, pos, size, colour, children=None, **props):
    props.update({"Position": list(pos), "Size": list(size), "BackgroundColor3": colour, "BorderSizePixel": 0})
    return gui_obj("Frame", name, props, children)


def gui_label(name, text, pos, size, colour=(20, 20, 20), text_size=18, **props):
    props.update({"Position": list(pos), "Size": list(size), "Text": text, "TextColor3": list(colour),
                  "TextSize": text_size, "BackgroundTransparency": 1})
    return gui_obj("TextLabel", name, props)


def gui_scene():
    stone, white = [163, 162, 165], [242, 243, 243]
    board = part("Part", "Board", (0, 4, 0), (10, 6, 1), stone, props=None)
    board["Id"] = 1
    board["Children"] = [gui_obj("SurfaceGui", "Sign", {"Face": "Back", "PixelsPerStud": 24}, [
        gui_panel("Top", (0, 8, 0, 8), (1, -16, 0.5, -12), [30, 90, 200]),
        gui_panel("Left", (0, 8, 0.5, 4), (0.5, -12, 0.5, -12), [200, 40, 30]),
        gui_label("Caption", "Vek", (0.5, 4, 0.5, 4), (0.5, -12, 0.5, -12), text_size=40),
    ])]
    cube = part("Part", "Cube", (-11, 2, 3), (4, 4, 4), white)
    cube["Children"] = [gui_obj("SurfaceGui", "Dim", {"Face": "Back", "PixelsPerStud": 16, "Brightness": 0.5}, [
        gui_panel("Fill", (0, 0, 0, 0), (1, 0, 1, 0), [245, 205, 48]),
    ])]
    hidden = part("Part", "Hidden", (11, 3, -4), (4, 4, 2), white)
    hidden["Children"] = [
        gui_obj("SurfaceGui", "OnTop", {"Face": "Back", "PixelsPerStud": 16, "AlwaysOnTop": True}, [
            gui_panel("Fill", (0, 0, 0, 0), (1, 0, 1, 0), [75, 200, 90]),
        ]),
        gui_obj("BillboardGui", "Behind", {"Size": [0, 90, 0, 24], "StudsOffset": [-1, 1, 0]}, [
            gui_panel("Tag", (0, 0, 0, 0), (1, 0, 1, 0), [200, 40, 30]),
        ]),
        gui_obj("BillboardGui", "Above", {"Size": [0, 90, 0, 24], "StudsOffset": [1, 4, 0], "AlwaysOnTop": True}, [
            gui_panel("Tag", (0, 0, 0, 0), (1, 0, 1, 0), [30, 200, 200]),
        ]),
    ]
    wall = part("Part", "Wall", (11, 3, 0), (6, 6, 1), [218, 133, 65])
    ball = part("Part", "Ball", (-5, 1, 8), (2, 2, 2), [13, 105, 172], shape="Ball")
    ball["Children"] = [gui_obj("BillboardGui", "Name", {"Size": [0, 110, 0, 30], "StudsOffset": [0, 2, 0]}, [
        gui_panel("Back", (0, 0, 0, 0), (1, 0, 1, 0), white, [gui_label("Text", "Ball", (0, 0, 0, 0), (1, 0, 1, 0))]),
    ])]
    studs = gui_obj("BillboardGui", "Studs", {"Adornee": {"Ref": 1}, "Size": [6, 0, 1.5, 0],
                                              "ExtentsOffset": [0, 1.6, 0]}, [
        gui_panel("Band", (0, 0, 0, 0), (1, 0, 1, 0), [107, 50, 124]),
    ])
    # In a Model, so that the wall (outside it) can hide the billboard on it.
    shed = {"ClassName": "Model", "Name": "Shed", "Children": [hidden]}
    parts = [part("Part", "Baseplate", (0, -0.5, 0), (64, 1, 64), [75, 151, 75]), board, cube, shed, wall,
             ball, studs]
    viewport = gui_obj("ViewportFrame", "Preview", {
        "Position": [1, -170, 1, -130], "Size": [0, 160, 0, 120], "BackgroundColor3": [40, 44, 52]}, [
        part("Part", "Block", (0, 0, 0), (2, 2, 2), [196, 40, 28]),
        part("Part", "Ball", (2.5, 0, 0), (2, 2, 2), [13, 105, 172], shape="Ball"),
    ])
    hud = gui_obj("ScreenGui", "Hud", None, [
        gui_panel("Title", (0, 0, 0, 0), (1, 0, 0, 28), [25, 27, 32], [
            gui_label("Text", "GUI scene", (0, 8, 0, 0), (0, 200, 1, 0), colour=(240, 240, 240),
                      TextXAlignment="Left"),
        ]),
        viewport,
    ])
    doc = json.loads(world(parts, CLASSIC))
    doc["Screens"] = [hud]
    return json.dumps(doc, indent=1) + "\n"


def attachment(ident, pos=(0, 0, 0), visible=False, orientation=None):
    props = {"Position": list(pos), "Visible": visible}
    if orientation:
        props["Orientation"] = list(orientation)
    return {"ClassName": "Attachment", "Id": ident, "Props": props, "Children": []}


def with_children(p, *children):
    p["Children"] = list(children)
    return p


def bricks_png():
    """16 x 8: two rows of red bricks with pale mortar, the lower row offset by half a brick."""
    rows = []
    for y in range(8):
        row = []
        for x in range(16):
            mortar = y in (0, 4) or (x % 16 == 0 if y < 4 else x % 16 == 8)
            row.append((225, 220, 205, 255) if mortar else (170, 60, 40, 255))
        rows.append(row)
    return png(16, 8, rows)


def fx_looks_scene():
    dark = [27, 42, 53]
    pedestal = lambda name, x, effect: with_children(part("Part", name, (x, 1, 0), (3, 2, 3), dark), effect)
    emitter = {"ClassName": "ParticleEmitter", "Name": "Cone", "Props": {
        "Rate": 40, "Lifetime": [1, 1.5], "Speed": [6, 8], "SpreadAngle": [15, 15],
        "Color": [0, 1, 0.6, 0.1, 1, 0.1, 0.4, 1], "Size": [0, 1, 0, 1, 0.4, 0],
        "Transparency": [0, 0, 0, 1, 0.8, 0]}, "Children": []}
    parts = [
        part("Part", "Floor", (0, -0.5, 0), (40, 1, 16), [99, 95, 98]),
        part("Part", "Wall", (0, 8, -8), (40, 16, 1), [163, 162, 165]),
        pedestal("FirePedestal", -10.5, {"ClassName": "Fire", "Name": "Fire", "Children": []}),
        pedestal("SmokePedestal", -3.5, {"ClassName": "Smoke", "Name": "Smoke",
                                          "Props": {"Size": 3, "Opacity": 0.6, "RiseVelocity": 3,
                                                    "Color": [60, 60, 70]}, "Children": []}),
        pedestal("SparklesPedestal", 3.5, {"ClassName": "Sparkles", "Name": "Sparkles",
                                            "Props": {"SparkleColor": [255, 220, 40]}, "Children": []}),
        pedestal("EmitterPedestal", 10.5, emitter),
    ]
    return world(parts, CLASSIC)


def fx_explosion_scene():
    boom = {"ClassName": "Explosion", "Name": "Boom", "Props": {"Position": [0, 4, 0], "BlastRadius": 4},
            "Children": []}
    parts = [
        part("Part", "Floor", (0, -0.5, 0), (40, 1, 16), [99, 95, 98]),
        part("Part", "Wall", (0, 8, -8), (40, 16, 1), [163, 162, 165]),
        {"ClassName": "Model", "Name": "Blast", "Children": [boom]},
    ]
    return world(parts, CLASSIC)


FX_TRAILS_SCRIPT = """-- Sends the two trail heads round circles of radius 4 about their starting points, one turn
-- every 2 seconds, the second half a turn behind the first, while the game plays.
local heads = {script.Parent.HeadA, script.Parent.HeadB}
local centres = {heads[1].Position, heads[2].Position}
local t = 0
game:GetService("Loop").Heartbeat:Connect(function(dt)
  t = t + dt
  for i, head in ipairs(heads) do
    local a = t * math.pi + (i - 1) * math.pi
    head.Position = centres[i] + Vector3.new(math.cos(a) * 4, math.sin(a) * 2, 0)
  end
end)
"""


def fx_ribbons_scene():
    stone = [163, 162, 165]
    post = lambda name, x, z, *atts: with_children(part("Part", name, (x, 3, z), (1, 6, 1), stone), *atts)
    beam = lambda name, a0, a1, props: {"ClassName": "Beam", "Name": name,
                                        "Props": dict({"Attachment0": {"Ref": a0}, "Attachment1": {"Ref": a1}},
                                                      **props), "Children": []}
    trail_head = lambda name, x, y, ids, colour: with_children(
        part("Part", name, (x, y, 2), (0.6, 0.6, 0.6), colour, shape="Ball"),
        attachment(ids[0], (0, 0.5, 0)), attachment(ids[1], (0, -0.5, 0)),
        {"ClassName": "Trail", "Name": "Trail", "Props": {
            "Attachment0": {"Ref": ids[0]}, "Attachment1": {"Ref": ids[1]}, "Lifetime": 0.8,
            "Color": [0, colour[0] / 255, colour[1] / 255, colour[2] / 255, 1, 1, 1, 1],
            "Transparency": [0, 0, 0, 1, 1, 0]}, "Children": []})
    parts = [
        part("Part", "Floor", (0, -0.5, 0), (40, 1, 20), [99, 95, 98]),
        part("SpawnLocation", "SpawnLocation", (0, 0.5, 30), (6, 1, 6), stone),
        # The beams' first attachments turn their Y axis toward the camera (+z): the ribbons lie
        # across it and show their width.
        post("PostA", -12, -4, attachment(1, (0.5, 2, 0), orientation=(90, 0, 0)),
             attachment(3, (0.5, -1, 0), orientation=(90, 0, 0))),
        post("PostB", -2, -4, attachment(2, (-0.5, 2, 0), orientation=(0, 180, 0)), attachment(4, (-0.5, -1, 0), orientation=(0, 180, 0)),
             attachment(5, (0.5, 0, 0))),
        post("PostC", 10, -4, attachment(6, (-0.5, 0, 0), orientation=(0, 180, 0))),
        beam("Straight", 1, 2, {"Color": [0, 1, 0.1, 0.1, 1, 1, 0.9, 0.2], "Transparency": [0, 0, 0, 1, 0, 0],
                                "Width0": 0.6, "Width1": 0.6}),
        beam("Curved", 3, 4, {"Color": [0, 0.2, 0.4, 1, 1, 0.3, 1, 1], "Transparency": [0, 0.2, 0, 1, 0.2, 0],
                              "CurveSize0": 3, "CurveSize1": -3, "Segments": 20, "LightEmission": 1,
                              "Width0": 0.8, "Width1": 0.8}),
        beam("Widening", 5, 6, {"Color": [0, 0.2, 0.9, 0.3, 1, 0.2, 0.9, 0.3], "Transparency": [0, 0.1, 0, 1, 0.1, 0],
                                "Width0": 0.2, "Width1": 3, "FaceCamera": True}),
        {"ClassName": "Model", "Name": "Trails", "Children": [
            trail_head("HeadA", -6, 5, (7, 8), [255, 120, 30]),
            trail_head("HeadB", 6, 5, (9, 10), [200, 60, 255]),
            {"ClassName": "Script", "Name": "Circle", "File": "scripts/circle.vek", "Children": []},
        ]},
    ]
    return world(parts, CLASSIC)


def fx_marks_scene():
    stone, wood = [163, 162, 165], [105, 64, 40]
    post = lambda name, x, *atts: with_children(part("Part", name, (x, 3, -3), (1, 6, 1), stone), *atts)
    link = lambda cls, name, a0, a1, props: {"ClassName": cls, "Name": name, "Props": dict(
        {"Attachment0": {"Ref": a0}, "Attachment1": {"Ref": a1}, "Visible": True}, **props), "Children": []}
    parts = [
        part("Part", "Floor", (0, -0.5, 0), (40, 1, 20), [99, 95, 98]),
        with_children(part("Part", "Wall", (0, 6, -8), (40, 12, 1), [218, 133, 65]),
                      {"ClassName": "Texture", "Name": "Bricks", "Props": {
                          "Texture": "images/bricks.png", "Face": "Back", "StudsPerTileU": 4, "StudsPerTileV": 2,
                          "Transparency": 0.3}, "Children": []}),
        with_children(part("Part", "Crate", (-11, 2, 2), (4, 4, 4), wood),
                      {"ClassName": "Decal", "Name": "FrontDecal", "Props": {"Texture": "images/arrow.png",
                                                                              "Face": "Back"}, "Children": []},
                      {"ClassName": "Decal", "Name": "TopDecal", "Props": {"Texture": "images/arrow.png",
                                                                            "Face": "Top", "Color3": [120, 255, 120]},
                       "Children": []}),
        {"ClassName": "Model", "Name": "Statue", "Children": [
            part("Part", "Plinth", (-3, 1, 2), (3, 2, 3), stone),
            part("Part", "Head", (-3, 3.5, 2), (2, 2, 2), [13, 105, 172], shape="Ball"),
            {"ClassName": "Highlight", "Name": "Highlight", "Props": {
                "FillColor": [255, 210, 0], "FillTransparency": 0.6, "OutlineColor": [255, 255, 255]},
             "Children": []},
        ]},
        post("RopeLeft", 2, attachment(1, (0.5, 2.5, 0), True)),
        post("RopeRight", 8, attachment(2, (-0.5, 2.5, 0), True), attachment(3, (0.5, 0, 0), True)),
        post("SpringEnd", 14, attachment(4, (-0.5, 0, 0), True), attachment(5, (0, -2, 1), True)),
        part("Part", "RodFoot", (11, 0.5, 3), (1, 1, 1), stone),
        link("RopeConstraint", "Rope", 1, 2, {"Length": 10, "Thickness": 0.2, "Color": [245, 205, 48]}),
        link("SpringConstraint", "Spring", 3, 4, {"Coils": 5, "Radius": 0.6, "Thickness": 0.12}),
        link("RodConstraint", "Rod", 5, 6, {"Length": 4, "Thickness": 0.25, "Color": [196, 40, 28]}),
    ]
    parts[-4] = with_children(parts[-4], attachment(6, (0, 0.5, 0), True))
    return world(parts, CLASSIC)


FX_SCRIPT = """-- Emits 25 particles from a ParticleEmitter that has no rate of its own, sets off an
-- Explosion inside a Model a moment later and then clears the emitter, for vekview's record.
local emitter = script.Parent.Emitter
wait(0.1)
emitter:Emit(25)
wait(0.1)
local blast = Instance.new("Model")
local boom = Instance.new("Explosion")
boom.Position = Vector3.new(0, 4, 0)
boom.BlastRadius = 4
boom.Parent = blast
blast.Parent = world
wait(0.1)
emitter:Clear()
"""


def fx_script_scene():
    emitter = {"ClassName": "ParticleEmitter", "Name": "Emitter", "Props": {"Rate": 0, "Lifetime": [5, 5]},
               "Children": []}
    parts = [
        part("Part", "Floor", (0, -0.5, 0), (40, 1, 20), [99, 95, 98]),
        part("SpawnLocation", "SpawnLocation", (0, 0.5, 30), (6, 1, 6), [163, 162, 165]),
        with_children(part("Part", "Nozzle", (0, 1, 0), (2, 2, 2), [27, 42, 53]), emitter,
                      {"ClassName": "Script", "Name": "Effects", "File": "scripts/effects.vek", "Children": []}),
    ]
    return world(parts, CLASSIC)


def main():
    write(os.path.join(HERE, "materials", "World.json"), materials_scene())
    write(os.path.join(HERE, "kinds", "World.json"), kinds_scene())
    write(os.path.join(HERE, "kinds", "models", "gem.glb"), gem_glb())
    write(os.path.join(HERE, "kinds", "models", "house.obj"), HOUSE_OBJ)
    write(os.path.join(HERE, "kinds", "images", "arrow.png"), arrow_png())
    write(os.path.join(HERE, "glow", "World.json"), glow_scene())
    write(os.path.join(HERE, "terrain", "World.json"), terrain_scene())
    write(os.path.join(HERE, "terrain", "terrain.bin"), terrain_bin())
    write(os.path.join(HERE, "walk", "World.json"), walk_scene())
    write(os.path.join(HERE, "walk", "models", "walker.glb"), make_skin_glbs.FILES["clips.glb"])
    write(os.path.join(HERE, "walk", "scripts", "walk.vek"), WALK_SCRIPT)
    for name, text in sky_scenes().items():
        write(os.path.join(HERE, name, "World.json"), text)
    for face, colour in SKY_FACES.items():
        write(os.path.join(HERE, "sky_box", "images", face.lower() + ".png"), sky_face_png(colour))
    write(os.path.join(HERE, "post", "World.json"), post_scene(None))
    for name in POST_EFFECTS:
        write(os.path.join(HERE, "post_" + name, "World.json"), post_scene(name))
    write(os.path.join(HERE, "gui", "World.json"), gui_scene())
    write(os.path.join(HERE, "fx_looks", "World.json"), fx_looks_scene())
    write(os.path.join(HERE, "fx_explosion", "World.json"), fx_explosion_scene())
    write(os.path.join(HERE, "fx_ribbons", "World.json"), fx_ribbons_scene())
    write(os.path.join(HERE, "fx_ribbons", "scripts", "circle.vek"), FX_TRAILS_SCRIPT)
    write(os.path.join(HERE, "fx_marks", "World.json"), fx_marks_scene())
    write(os.path.join(HERE, "fx_marks", "images", "arrow.png"), arrow_png())
    write(os.path.join(HERE, "fx_marks", "images", "bricks.png"), bricks_png())
    write(os.path.join(HERE, "fx_script", "World.json"), fx_script_scene())
    write(os.path.join(HERE, "fx_script", "scripts", "effects.vek"), FX_SCRIPT)


if __name__ == "__main__":
    main()
