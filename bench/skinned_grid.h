// skinned_grid.h - The skinned model the benchmarks pose: a grid as GLB bytes, bound to a chain
// of joints, with one animation (the graphics layer's loading and skinning, and the
// presentation's skinned parts).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A GLB of a grid of side x side vertices in the XY plane (positions, normals, texture
// coordinates, joints and weights, 32-bit indices) bound to a chain of kGridBones joints up the
// grid, and one 2-second animation turning every joint (3 linear keys each).
constexpr int kGridBones = 16;

// Builds the binary data first, noting each block's offset and accessor number as it goes, then
// writes the JSON that refers to them, and last wraps both as GLB chunks. side must be at least 2,
// since the coordinates are divided by side - 1.
inline std::vector<unsigned char> skinned_grid_glb(int side) {
    std::vector<unsigned char> bin;
    auto put = [&](const void *p, size_t n) {
        const unsigned char *b = (const unsigned char *)p;
        bin.insert(bin.end(), b, b + n);
        while (bin.size() % 4) bin.push_back(0);
    };
    std::string views, accs;
    int count = 0;
    // Adds one buffer view and one accessor together, so both lists stay in step and the returned
    // number is valid for either. The accessor can therefore use count as its bufferView.
    auto add = [&](size_t off, size_t len, int ctype, int n, const char *type) {
        char buf[256];
        snprintf(buf, sizeof buf, "%s{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}", count ? "," : "", off, len);
        views += buf;
        snprintf(buf, sizeof buf, "%s{\"bufferView\":%d,\"componentType\":%d,\"count\":%d,\"type\":\"%s\"}", count ? "," : "",
                 count, ctype, n, type);
        accs += buf;
        return count++;
    };
    int n = side * side;
    std::vector<float> pos, nrm, uv, wts;
    std::vector<unsigned char> jnt;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            float fy = (float)y / (side - 1) * kGridBones;
            // Each vertex is shared by joints b and b + 1, so b stops at the last but one. With
            // side 71, row 36 has fy 8.23 and gets weights 0.77 on joint 8 and 0.23 on joint 9;
            // the top row has fy 16, b 14 and f cut from 2 to 1, so joint 15 takes it whole.
            int b = (int)fy < kGridBones - 1 ? (int)fy : kGridBones - 2;
            float f = fy - b > 1 ? 1 : fy - b;
            pos.insert(pos.end(), {(float)x / (side - 1), fy, 0});
            nrm.insert(nrm.end(), {0, 0, 1});
            uv.insert(uv.end(), {(float)x / (side - 1), (float)y / (side - 1)});
            jnt.insert(jnt.end(), {(unsigned char)b, (unsigned char)(b + 1), 0, 0});
            wts.insert(wts.end(), {1 - f, f, 0, 0});
        }
    std::vector<unsigned int> idx;
    for (int y = 0; y + 1 < side; y++)
        for (int x = 0; x + 1 < side; x++) {
            // Both triangles run counter-clockwise seen from +Z, the side the normals face. With
            // side 71, the cell at x 2, y 1 gives 73, 74, 145 and 73, 145, 144.
            unsigned a = (unsigned)(y * side + x), b = a + 1, c = a + (unsigned)side, d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    size_t o;
    // The offset must be read before put, which grows bin.
    o = bin.size(); put(pos.data(), pos.size() * 4); int aPos = add(o, pos.size() * 4, 5126, n, "VEC3");
    o = bin.size(); put(nrm.data(), nrm.size() * 4); int aNrm = add(o, nrm.size() * 4, 5126, n, "VEC3");
    o = bin.size(); put(uv.data(), uv.size() * 4); int aUv = add(o, uv.size() * 4, 5126, n, "VEC2");
    o = bin.size(); put(jnt.data(), jnt.size()); int aJnt = add(o, jnt.size(), 5121, n, "VEC4");
    o = bin.size(); put(wts.data(), wts.size() * 4); int aWts = add(o, wts.size() * 4, 5126, n, "VEC4");
    o = bin.size(); put(idx.data(), idx.size() * 4); int aIdx = add(o, idx.size() * 4, 5125, (int)idx.size(), "SCALAR");
    float times[3] = {0, 1, 2};
    o = bin.size(); put(times, sizeof times); int aTime = add(o, sizeof times, 5126, 3, "SCALAR");
    // A quaternion holds the sine and cosine of half the angle, so the middle key is a turn of 0.4
    // radians about Z. The first and last keys are no turn, so the clip ends in the pose it starts
    // from.
    float s = std::sin(0.2f), c = std::cos(0.2f);
    float rot[12] = {0, 0, 0, 1, 0, 0, s, c, 0, 0, 0, 1};
    o = bin.size(); put(rot, sizeof rot); int aRot = add(o, sizeof rot, 5126, 3, "VEC4");
    // All the channels share this one sampler.
    std::string nodes, joints, samplers = "{\"input\":" + std::to_string(aTime) + ",\"output\":" + std::to_string(aRot) + "}", channels;
    for (int b = 0; b < kGridBones; b++) {
        // Every joint but the first sits 1 above its parent, so joint b rests at height b, the
        // scale of fy.
        nodes += (b ? "," : "") + std::string("{\"translation\":[0,") + (b ? "1" : "0") + ",0]" +
                 (b + 1 < kGridBones ? ",\"children\":[" + std::to_string(b + 1) + "]" : "") + "}";
        joints += (b ? "," : "") + std::to_string(b);
        channels += (b ? "," : "") + std::string("{\"sampler\":0,\"target\":{\"node\":") + std::to_string(b) + ",\"path\":\"rotation\"}}";
    }
    // The mesh node comes after the joints, which keeps node numbers equal to joint numbers.
    nodes += ",{\"mesh\":0,\"skin\":0}";
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[" + nodes + "],\"meshes\":[{\"primitives\":[{\"attributes\":{" +
                       "\"POSITION\":" + std::to_string(aPos) + ",\"NORMAL\":" + std::to_string(aNrm) + ",\"TEXCOORD_0\":" +
                       std::to_string(aUv) + ",\"JOINTS_0\":" + std::to_string(aJnt) + ",\"WEIGHTS_0\":" + std::to_string(aWts) +
                       "},\"indices\":" + std::to_string(aIdx) + "}]}],\"skins\":[{\"joints\":[" + joints +
                       "]}],\"animations\":[{\"samplers\":[" + samplers + "],\"channels\":[" + channels +
                       "]}],\"bufferViews\":[" + views + "],\"accessors\":[" + accs + "],\"buffers\":[{\"byteLength\":" +
                       std::to_string(bin.size()) + "}]}";
    while (json.size() % 4) json += ' ';
    std::vector<unsigned char> out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) out.push_back((unsigned char)(v >> (8 * i))); };
    // 28 is the 12-byte file header plus two 8-byte chunk headers. The JSON has to be padded
    // before its size is counted here.
    u32(0x46546C67); u32(2); u32((uint32_t)(28 + json.size() + bin.size()));
    u32((uint32_t)json.size()); u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    u32((uint32_t)bin.size()); u32(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}
