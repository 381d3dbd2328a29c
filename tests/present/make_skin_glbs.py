#!/usr/bin/env python3
"""make_skin_glbs.py - Writes the skinned-animation fixtures into fixtures/.

Every file holds the same square column as ../gfx/make_skinned_glb.py: 0.5 wide (x and z from
-0.25 to 0.25), from y = 0 to y = 2, as three rings of four corners at y = 0, 1 and 2 (vertices
0-3, 4-7, 8-11; vertex 0 is (-0.25, 0, -0.25), vertex 4 (-0.25, 1, -0.25), vertex 8
(-0.25, 2, -0.25)). The bottom ring follows the lower joint alone, the top ring the upper joint
alone, the middle ring both by half. No rotation and no scale anywhere, so a pose moves a vertex
by exactly the translations of its joints, weighted.

Every clip moves one joint in a straight line and lasts 59 x 0.017 = 1.003 s, which the graphics
layer samples into 60 frames (one every 0.017 s): from (c, 0, 0) at t = 0 to (c, 1.003, 0) at
t = 1.003, so a vertex of that joint shows the clip by its x offset c and the time into the clip
by its y offset (y = t up to 1.003). The codes c:
  Idle 1, Walk 2, Run 3, Jump 4, Death 5, Wave 6, Armature|Walk 2, the other skeleton's Wave 7.

Files:
- clips.glb: joints "root" (origin) and its child "tip" at (0, 1, 0); clips Idle, Walk, Run,
  Jump, Death, Wave, each moving root.
- nojump.glb: the same skeleton with Idle and Walk only.
- lone.glb: the same skeleton with the single clip "Armature|Walk".
- other.glb: another skeleton of three joints, "pelvis" (origin), its child "root" (origin) and
  root's child "hand" at (0, 1, 0); the column hangs on root and hand; one clip "Wave" moving
  root. A clip of it played on clips.glb moves root (the name both have); tip, which other.glb
  lacks, keeps its bind pose.

Run it from anywhere: python3 tests/present/make_skin_glbs.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache folder beside the fixture scripts
sys.path.insert(0, os.path.join(HERE, "..", "gfx"))
from make_skinned_glb import Bin, glb  # noqa: E402  (the GLB writer of the graphics fixtures)

LENGTH = 59 * 0.017
F, U8, U16 = 5126, 5121, 5123


def column(low, high):
    """The column's vertices and triangles, bound to joints low and high."""
    corners = [(-0.25, -0.25), (0.25, -0.25), (0.25, 0.25), (-0.25, 0.25)]
    pos, nrm, joints, weights = [], [], [], []
    for ring, y in enumerate((0.0, 1.0, 2.0)):
        for x, z in corners:
            pos.append((x, y, z))
            nrm.append((x * 2 ** 0.5 * 2, 0.0, z * 2 ** 0.5 * 2))
            joints.append(((low, 0, 0, 0), (low, high, 0, 0), (high, 0, 0, 0))[ring])
            weights.append(((1.0, 0.0, 0.0, 0.0), (0.5, 0.5, 0.0, 0.0), (1.0, 0.0, 0.0, 0.0))[ring])
    idx = []
    for ring in range(2):
        for i in range(4):
            a, b = ring * 4 + i, ring * 4 + (i + 1) % 4
            idx += [a, b, b + 4, a, b + 4, a + 4]
    return pos, nrm, joints, weights, idx


def build(skeleton, low, high, clips):
    """skeleton: (name, parent index or None, translation) per joint, joints are nodes 0.. in
    order. clips: (name, joint, code) each. Returns the GLB bytes."""
    b = Bin()
    pos, nrm, joints, weights, idx = column(low, high)
    prim = {
        "attributes": {
            "POSITION": b.accessor("3f", F, "VEC3", pos, True),
            "NORMAL": b.accessor("3f", F, "VEC3", nrm),
            "JOINTS_0": b.accessor("4B", U8, "VEC4", joints),
            "WEIGHTS_0": b.accessor("4f", F, "VEC4", weights),
        },
        "indices": b.accessor("H", U16, "SCALAR", idx),
    }
    nodes, world = [], []
    for name, parent, t in skeleton:
        node = {"name": name}
        if any(t):
            node["translation"] = list(t)
        nodes.append(node)
        base = world[parent] if parent is not None else (0.0, 0.0, 0.0)
        world.append(tuple(base[j] + t[j] for j in range(3)))
        if parent is not None:
            nodes[parent].setdefault("children", []).append(len(nodes) - 1)
    ibm = b.accessor("16f", F, "MAT4", [
        (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -w[0], -w[1], -w[2], 1) for w in world])
    mesh_node = len(nodes)
    nodes.append({"name": "column", "mesh": 0, "skin": 0})
    times = b.accessor("f", F, "SCALAR", [0.0, LENGTH])
    anims = []
    for name, joint, code in clips:
        base = skeleton[joint][2]
        values = b.accessor("3f", F, "VEC3", [(base[0] + code, base[1], base[2]),
                                               (base[0] + code, base[1] + LENGTH, base[2])])
        anims.append({"name": name, "samplers": [{"input": times, "output": values, "interpolation": "LINEAR"}],
                      "channels": [{"sampler": 0, "target": {"node": joint, "path": "translation"}}]})
    roots = [i for i, (_, parent, _) in enumerate(skeleton) if parent is None]
    doc = {
        "asset": {"version": "2.0", "generator": "make_skin_glbs.py"},
        "scene": 0,
        "scenes": [{"nodes": roots + [mesh_node]}],
        "nodes": nodes,
        "meshes": [{"name": "column", "primitives": [prim]}],
        "skins": [{"joints": list(range(len(skeleton))), "inverseBindMatrices": ibm, "skeleton": roots[0]}],
        "animations": anims,
        "bufferViews": b.views,
        "accessors": b.accessors,
        "buffers": [{"byteLength": len(b.data)}],
    }
    return glb(doc, b.data)


TWO = [("root", None, (0.0, 0.0, 0.0)), ("tip", 0, (0.0, 1.0, 0.0))]
THREE = [("pelvis", None, (0.0, 0.0, 0.0)), ("root", 0, (0.0, 0.0, 0.0)), ("hand", 1, (0.0, 1.0, 0.0))]
FILES = {
    "clips.glb": build(TWO, 0, 1, [("Idle", 0, 1), ("Walk", 0, 2), ("Run", 0, 3), ("Jump", 0, 4), ("Death", 0, 5),
                                   ("Wave", 0, 6)]),
    "nojump.glb": build(TWO, 0, 1, [("Idle", 0, 1), ("Walk", 0, 2)]),
    "lone.glb": build(TWO, 0, 1, [("Armature|Walk", 0, 2)]),
    "other.glb": build(THREE, 1, 2, [("Wave", 1, 7)]),
}

if __name__ == "__main__":
    out = os.path.join(HERE, "fixtures")
    os.makedirs(out, exist_ok=True)
    for name, data in FILES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(os.path.join(out, name))
