#!/usr/bin/env python3
"""make_skinned_glb.py - Writes the skinned model fixture fixtures/skinned.glb.

The model, in numbers the tests work from by hand:
- A square column 0.5 wide (x and z from -0.25 to 0.25) from y = 0 to y = 2, as three rings of
  four corners at y = 0, 1 and 2 (vertices 0-3, 4-7, 8-11; corners in the order
  (-x,-z), (+x,-z), (+x,+z), (-x,+z)), sides and both caps: 20 triangles through 16-bit indices.
- Two joints: "root" (node 0) at the origin and its child "tip" (node 1) at (0, 1, 0). The
  bottom ring follows root alone, the top ring tip alone, the middle ring both by half.
  Inverse bind matrices: identity and a move by (0, -1, 0).
- The column's node (node 2) stands at x = 5: a skinned mesh ignores its node's transform.
- A quad of two unindexed triangles (6 vertices, corners at x and z = +-0.5, y = 0) on node 3,
  moved to (0, 0, 3) and scaled by 2: a mesh without skin is baked into its node's place.
- Materials: 0 "column" with base colour (1, 1, 1, 1) and a 2x2 PNG kept in a buffer view;
  1 "quad" with base colour (1, 0, 0, 1) and no texture.
- Animations: "bend" turns tip from no rotation at t = 0 to 90 degrees about +z at t = 1
  (LINEAR); "hop" moves root to (0, 1, 0) at t = 0.5 (STEP, from (0, 0, 0) at t = 0).

Run it from anywhere: python3 tests/gfx/make_skinned_glb.py
"""
import json
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png_2x2():
    rows = [(230, 230, 230, 255, 250, 160, 40, 255), (250, 160, 40, 255, 230, 230, 230, 255)]
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", 2, 2, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def column():
    corners = [(-0.25, -0.25), (0.25, -0.25), (0.25, 0.25), (-0.25, 0.25)]
    pos, nrm, uv, joints, weights = [], [], [], [], []
    for ring, y in enumerate((0.0, 1.0, 2.0)):
        for i, (x, z) in enumerate(corners):
            pos.append((x, y, z))
            n = math.hypot(x, z)
            nrm.append((x / n, 0.0, z / n))
            uv.append((i / 3.0, y / 2.0))
            if ring == 0:
                joints.append((0, 0, 0, 0)); weights.append((1.0, 0.0, 0.0, 0.0))
            elif ring == 1:
                joints.append((0, 1, 0, 0)); weights.append((0.5, 0.5, 0.0, 0.0))
            else:
                joints.append((1, 0, 0, 0)); weights.append((1.0, 0.0, 0.0, 0.0))
    tris = []
    for ring in range(2):
        for i in range(4):
            a, b = ring * 4 + i, ring * 4 + (i + 1) % 4
            c, d = a + 4, b + 4
            tris += [(a, b, d), (a, d, c)]
    tris += [(0, 1, 2), (0, 2, 3), (8, 9, 10), (8, 10, 11)]

    # Wind every triangle counter-clockwise seen from outside the column.
    def outward(t):
        p = [pos[k] for k in t]
        e1 = [p[1][j] - p[0][j] for j in range(3)]
        e2 = [p[2][j] - p[0][j] for j in range(3)]
        n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
        c = [sum(q[j] for q in p) / 3 for j in range(3)]
        out = (c[0], 0.0 if 0 < c[1] < 2 else c[1] - 1, c[2])
        return t if sum(n[j] * out[j] for j in range(3)) > 0 else (t[0], t[2], t[1])

    tris = [outward(t) for t in tris]
    return pos, nrm, uv, joints, weights, [k for t in tris for k in t]


def quad():
    c = [(-0.5, 0.0, -0.5), (-0.5, 0.0, 0.5), (0.5, 0.0, 0.5), (0.5, 0.0, -0.5)]
    return [c[0], c[1], c[2], c[0], c[2], c[3]]


class Bin:
    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def view(self, raw):
        while len(self.data) % 4:
            self.data.append(0)
        self.views.append({"buffer": 0, "byteOffset": len(self.data), "byteLength": len(raw)})
        self.data += raw
        return len(self.views) - 1

    def accessor(self, fmt, ctype, kind, rows, minmax=False):
        raw = b"".join(struct.pack("<" + fmt, *(r if isinstance(r, tuple) else (r,))) for r in rows)
        acc = {"bufferView": self.view(raw), "componentType": ctype, "count": len(rows), "type": kind}
        if minmax:
            acc["min"] = [min(r[j] for r in rows) for j in range(3)]
            acc["max"] = [max(r[j] for r in rows) for j in range(3)]
        self.accessors.append(acc)
        return len(self.accessors) - 1


def build():
    b = Bin()
    pos, nrm, uv, joints, weights, idx = column()
    F, U8, U16 = 5126, 5121, 5123
    col = {
        "attributes": {
            "POSITION": b.accessor("3f", F, "VEC3", pos, True),
            "NORMAL": b.accessor("3f", F, "VEC3", nrm),
            "TEXCOORD_0": b.accessor("2f", F, "VEC2", uv),
            "JOINTS_0": b.accessor("4B", U8, "VEC4", joints),
            "WEIGHTS_0": b.accessor("4f", F, "VEC4", weights),
        },
        "indices": b.accessor("H", U16, "SCALAR", idx),
        "material": 0,
    }
    q = quad()
    flat = {"attributes": {"POSITION": b.accessor("3f", F, "VEC3", q, True)}, "material": 1}
    ibm = b.accessor("16f", F, "MAT4", [
        (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
        (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1),
    ])
    s45 = math.sin(math.pi / 4)
    bend_t = b.accessor("f", F, "SCALAR", [0.0, 1.0])
    bend_r = b.accessor("4f", F, "VEC4", [(0.0, 0.0, 0.0, 1.0), (0.0, 0.0, s45, s45)])
    hop_t = b.accessor("f", F, "SCALAR", [0.0, 0.5])
    hop_v = b.accessor("3f", F, "VEC3", [(0.0, 0.0, 0.0), (0.0, 1.0, 0.0)])
    image = b.view(png_2x2())
    doc = {
        "asset": {"version": "2.0", "generator": "make_skinned_glb.py"},
        "scene": 0,
        "scenes": [{"nodes": [0, 2, 3]}],
        "nodes": [
            {"name": "root", "children": [1]},
            {"name": "tip", "translation": [0.0, 1.0, 0.0]},
            {"name": "column", "mesh": 0, "skin": 0, "translation": [5.0, 0.0, 0.0]},
            {"name": "quad", "mesh": 1, "translation": [0.0, 0.0, 3.0], "scale": [2.0, 2.0, 2.0]},
        ],
        "meshes": [{"name": "column", "primitives": [col]}, {"name": "quad", "primitives": [flat]}],
        "skins": [{"joints": [0, 1], "inverseBindMatrices": ibm, "skeleton": 0}],
        "materials": [
            {"name": "column", "pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1], "baseColorTexture": {"index": 0}}},
            {"name": "quad", "pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}},
        ],
        "textures": [{"source": 0}],
        "images": [{"bufferView": image, "mimeType": "image/png"}],
        "animations": [
            {"name": "bend", "samplers": [{"input": bend_t, "output": bend_r, "interpolation": "LINEAR"}],
             "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}]},
            {"name": "hop", "samplers": [{"input": hop_t, "output": hop_v, "interpolation": "STEP"}],
             "channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}]},
        ],
        "bufferViews": b.views,
        "accessors": b.accessors,
        "buffers": [{"byteLength": len(b.data)}],
    }
    return glb(doc, b.data)


def glb(doc, data):
    """The GLB bytes of a glTF document and its binary buffer (both padded to 4 bytes here)."""
    data = bytes(data) + b"\0" * (-len(data) % 4)
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(data), 0x004E4942) + data
    return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


if __name__ == "__main__":
    out = os.path.join(HERE, "fixtures", "skinned.glb")
    with open(out, "wb") as f:
        f.write(build())
    print(out)
