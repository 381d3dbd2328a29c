// rmodels_gltf.cpp - The glTF 2.0 reader (JSON .gltf and binary .glb): meshes, materials with
// their textures, the skin and its animations sampled into frame poses. Every offset, count and
// index read from the file is checked before it is used.
#include "gfx_test.h"
#include "models_internal.h"
#include "raylib.h"
#include "raymath.h"
#include "rlgl.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using json = nlohmann::json;

namespace {

constexpr int kMaxJsonDepth = 128; // deeper nesting is no model, only a way to exhaust a parser

// Not derived from std::exception, so the two public functions catch it separately. They turn it
// into a failed result with msg as the error text.
struct GltfError {
    std::string msg;
};

// Marked noreturn so that callers need no return or fallback value after it; jint, for one, leaves
// n unset on that path.
[[noreturn]] void fail(const std::string &msg) { throw GltfError{msg}; }

// ---------------------------------------------------------------------------------------------
// JSON access: wrong types and out-of-range numbers are errors, missing members give defaults.

const json *member(const json &o, const char *key) {
    // Null when the key is missing and also when o is not an object. The pointer leads into the
    // document and holds as long as that is neither changed nor destroyed. A JSON null counts as
    // present.
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

// def is returned without the range check, which lets callers pass -1 with lo = 0 to tell a
// missing member from a valid one. Numbers written with a fraction, such as 3.0, are refused.
long long jint(const json &o, const char *key, long long def, long long lo, long long hi) {
    const json *v = member(o, key);
    if (!v) return def;
    long long n;
    if (v->is_number_unsigned()) {
        unsigned long long u = v->get<unsigned long long>();
        // Compared while still unsigned: a value above the signed 64-bit range would turn negative
        // in the cast. This needs hi to be zero or more.
        if (u > (unsigned long long)hi) fail(std::string("\"") + key + "\" out of range");
        n = (long long)u;
    } else if (v->is_number_integer()) {
        n = v->get<long long>();
    } else {
        fail(std::string("\"") + key + "\" is not an integer");
    }
    if (n < lo || n > hi) fail(std::string("\"") + key + "\" out of range");
    return n;
}

double jnum(const json &v) {
    if (!v.is_number()) fail("a number was expected");
    double d = v.get<double>();
    if (!std::isfinite(d)) fail("a number is not finite");
    return d;
}

// Reads an array member of exactly n numbers into out; false when the member is absent.
bool jfloats(const json &o, const char *key, float *out, size_t n) {
    // An absent member leaves out untouched, so callers can put defaults there first, as
    // read_nodes does with the node transforms.
    const json *v = member(o, key);
    if (!v) return false;
    if (!v->is_array() || v->size() != n) fail(std::string("\"") + key + "\" has the wrong size");
    for (size_t i = 0; i < n; i++) out[i] = (float)jnum((*v)[i]);
    return true;
}

const json &jarray(const json &doc, const char *key) {
    // Static because a reference is returned: an absent array must still refer to something that
    // outlives the call. Callers can then loop over it without a special case.
    static const json empty = json::array();
    const json *v = member(doc, key);
    if (!v) return empty;
    if (!v->is_array()) fail(std::string("\"") + key + "\" is not an array");
    return *v;
}

// The element of a top-level array that index refers to.
const json &jref(const json &doc, const char *key, long long index) {
    // A negative index fails too, so the -1 that callers use for a missing reference ends here as
    // an error.
    const json &arr = jarray(doc, key);
    if (index < 0 || (size_t)index >= arr.size()) fail(std::string("a reference into \"") + key + "\" is out of range");
    return arr[(size_t)index];
}

// Nesting depth of JSON text, strings skipped.
int json_depth(const char *s, size_t n) {
    // A plain scan without recursion, so the nesting it measures costs no stack.
    // {"a":[1,{"b":"]["}]} gives 3, as the brackets inside the string do not count.
    int depth = 0, most = 0;
    bool str = false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (str) {
            // Skips the escaped character, otherwise an escaped quote would end the string early
            // and brackets in the rest of it would be counted.
            if (c == '\\') i++;
            else if (c == '"') str = false;
        } else if (c == '"') {
            str = true;
        } else if (c == '[' || c == '{') {
            most = std::max(most, ++depth);
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return most;
}

// ---------------------------------------------------------------------------------------------
// Buffers, views and accessors.

int base64_value(unsigned char c) {
    // Takes both the standard alphabet and the URL one, where '-' and '_' stand for '+' and '/'.
    // Anything else, white space included, gives -1.
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// from must not be past the end of s. Six bits are added per character and a byte is taken out
// once eight are there: after "TW" (19 and 22) acc is 1238 with 12 bits, so 1238 >> 4 = 77 comes
// out and 4 bits stay.
std::vector<unsigned char> base64_decode(const std::string &s, size_t from) {
    std::vector<unsigned char> out;
    out.reserve((s.size() - from) / 4 * 3 + 3);
    unsigned int acc = 0;
    int bits = 0;
    for (size_t i = from; i < s.size(); i++) {
        unsigned char c = (unsigned char)s[i];
        // Padding ends the data. Fewer than eight bits are left at that point, and they are
        // dropped.
        if (c == '=') break;
        int v = base64_value(c);
        if (v < 0) fail("a data URI is not base64");
        acc = (acc << 6) | (unsigned)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The cast keeps the low eight bits, so older bits still standing in acc above them do
            // no harm and acc never needs clearing.
            out.push_back((unsigned char)(acc >> bits));
        }
    }
    return out;
}

std::vector<unsigned char> read_file_beside(const std::string &baseDir, const std::string &uri) {
    // An empty folder is how the memory loaders say that there is no place to look for other
    // files; only embedded data works then.
    if (baseDir.empty()) fail("a file reference cannot be followed here: " + uri);
    if (!model_path_is_safe(uri)) fail("a file reference leaves the model's folder: " + uri);
    std::string path = baseDir + "/" + uri;
    int n = 0;
    unsigned char *bytes = LoadFileData(path.c_str(), &n);
    if (!bytes) fail("cannot read " + uri);
    std::vector<unsigned char> out(bytes, bytes + n);
    UnloadFileData(bytes);
    return out;
}

// The bytes a buffer or image URI names: a base64 data URI or a file beside the model.
std::vector<unsigned char> uri_bytes(const std::string &baseDir, const std::string &uri) {
    if (uri.compare(0, 5, "data:") == 0) {
        size_t comma = uri.find(',');
        // The search starts at the comma and goes backwards, so the marker has to stand in the
        // header and not somewhere in the payload.
        if (comma == std::string::npos || uri.rfind(";base64", comma) == std::string::npos)
            fail("a data URI is not base64");
        return base64_decode(uri, comma + 1);
    }
    // Percent-escapes are the only URI encoding file names here use.
    std::string path;
    // Decoding comes before the path check in read_file_beside, so an escaped "%2e%2e" is judged
    // as the ".." it stands for.
    for (size_t i = 0; i < uri.size(); i++) {
        // Both digits must exist, so a '%' near the end or before other characters is kept as it
        // is. "%20" becomes character 32, a space.
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit((unsigned char)uri[i + 1]) &&
            std::isxdigit((unsigned char)uri[i + 2])) {
            path += (char)std::strtol(uri.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return read_file_beside(baseDir, path);
}

// Owns all that a read refers to. Views and accessors point into buffers, and json pointers into
// root, so a Doc must outlive them and its buffers must stay unchanged once loaded.
struct Doc {
    json root;
    std::string baseDir;
    std::vector<std::vector<unsigned char>> buffers;
    std::vector<unsigned char> glbBin;   // the GLB's binary chunk (buffer 0 without a URI)
    bool hasGlbBin = false;
    // Counts down while meshes and animation keys are read; falling below zero fails the load.
    long long vertexBudget = 0;
};

// Each entry either adds one element to d.buffers or fails the load, so positions there equal the
// file's buffer indices.
void load_buffers(Doc &d) {
    const json &bufs = jarray(d.root, "buffers");
    for (size_t i = 0; i < bufs.size(); i++) {
        const json &b = bufs[i];
        long long len = jint(b, "byteLength", -1, 0, INT32_MAX);
        if (len < 0) fail("a buffer has no byteLength");
        const json *uri = member(b, "uri");
        std::vector<unsigned char> bytes;
        if (uri) {
            if (!uri->is_string()) fail("a buffer URI is not a string");
            bytes = uri_bytes(d.baseDir, uri->get<std::string>());
        } else if (i == 0 && d.hasGlbBin) {
            bytes = d.glbBin;
        } else {
            fail("a buffer has no data");
        }
        // More bytes than byteLength are accepted, as a GLB chunk may carry padding. The resize
        // cuts the surplus, so that views cannot reach it.
        if ((long long)bytes.size() < len) fail("a buffer is shorter than its byteLength");
        bytes.resize((size_t)len);
        d.buffers.push_back(std::move(bytes));
    }
}

// Borrows its bytes from Doc::buffers and frees nothing.
struct View {
    const unsigned char *data;
    size_t length;
    size_t stride;  // 0: tightly packed
};

View buffer_view(const Doc &d, long long index) {
    const json &v = jref(d.root, "bufferViews", index);
    long long buffer = jint(v, "buffer", -1, 0, INT32_MAX);
    if (buffer < 0 || (size_t)buffer >= d.buffers.size()) fail("a buffer view names no buffer");
    long long off = jint(v, "byteOffset", 0, 0, INT32_MAX);
    long long len = jint(v, "byteLength", -1, 0, INT32_MAX);
    if (len < 0) fail("a buffer view has no byteLength");
    const auto &buf = d.buffers[(size_t)buffer];
    // Both values fit in 31 bits, so the 64-bit sum cannot wrap. Offset 8 with length 12 fits a
    // buffer of 20 bytes but not one of 19.
    if ((unsigned long long)off + (unsigned long long)len > buf.size()) fail("a buffer view runs past its buffer");
    long long stride = jint(v, "byteStride", 0, 0, 252);
    return {buf.data() + off, (size_t)len, (size_t)stride};
}

// A typed window on buffer bytes it does not own. Made by accessor(), which checks the whole range
// once so that get() need not check each read.
struct Accessor {
    const unsigned char *data = nullptr;  // nullptr: all zeros
    size_t stride = 0;
    int count = 0;
    int comps = 0;
    int ctype = 0;
    bool normalized = false;

    // Element i must be below count and component c below comps. The values are copied out with
    // memcpy because their address need not be aligned. A double holds each supported type
    // exactly, 32-bit indices included.
    double get(int i, int c) const {
        if (!data) return 0;
        const unsigned char *p = data + stride * (size_t)i;
        switch (ctype) {
        // Signed types have one more negative value than positive: -128 / 127 is about -1.008, so
        // the result is held at -1.
        case 5120: { int8_t v; std::memcpy(&v, p + c, 1); return normalized ? std::max(v / 127.0, -1.0) : v; }
        case 5121: { uint8_t v = p[c]; return normalized ? v / 255.0 : v; }
        case 5122: { int16_t v; std::memcpy(&v, p + 2 * c, 2); return normalized ? std::max(v / 32767.0, -1.0) : v; }
        case 5123: { uint16_t v; std::memcpy(&v, p + 2 * c, 2); return normalized ? v / 65535.0 : v; }
        case 5125: { uint32_t v; std::memcpy(&v, p + 4 * c, 4); return v; }
        // Only 5126, the float type, gets here, as accessor() refuses unknown types. A NaN or
        // infinity reads as 0, so it does not spread through the transforms.
        default: { float v; std::memcpy(&v, p + 4 * c, 4); return std::isfinite(v) ? v : 0.0; }
        }
    }
};

// The size in bytes, with 0 doubling as the sign of an unknown type.
int component_size(int ctype) {
    switch (ctype) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    case 5125: case 5126: return 4;
    default: return 0;
    }
}

// 0 stands for a type this reader does not take, MAT2 and MAT3 among them.
int type_components(const std::string &t) {
    static const struct { const char *name; int comps; } kTypes[] = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
    for (const auto &k : kTypes)
        if (t == k.name) return k.comps;
    return 0;
}

// An accessor with its data range checked against its buffer view. allowed lists the component
// types the caller reads (0 ends the list); comps must match unless it is 0.
Accessor accessor(const Doc &d, long long index, int comps, std::initializer_list<int> allowed) {
    const json &a = jref(d.root, "accessors", index);
    Accessor acc;
    acc.ctype = (int)jint(a, "componentType", 0, 0, 99999);
    if (component_size(acc.ctype) == 0) fail("an accessor has an unknown component type");
    if (std::find(allowed.begin(), allowed.end(), acc.ctype) == allowed.end()) fail("an accessor has the wrong component type");
    const json *type = member(a, "type");
    if (!type || !type->is_string()) fail("an accessor has no type");
    acc.comps = type_components(type->get<std::string>());
    if (acc.comps == 0 || (comps && acc.comps != comps)) fail("an accessor has the wrong type");
    const json *norm = member(a, "normalized");
    // A "normalized" that is not a boolean counts as false and is no error.
    acc.normalized = norm && norm->is_boolean() && norm->get<bool>();
    acc.count = (int)jint(a, "count", -1, 0, INT32_MAX);
    if (acc.count < 0) fail("an accessor has no count");
    if (member(a, "sparse")) fail("sparse accessors are not supported");
    size_t elem = (size_t)component_size(acc.ctype) * (size_t)acc.comps;
    const json *viewRef = member(a, "bufferView");
    if (!viewRef) {
        // An accessor without data is all zeros: the file does not pay for its size, so the
        // caller's budget must.
        if (acc.count > model_vertex_limit()) fail("an accessor without data is too long");
        // data stays null, and get() answers 0 for each component without looking at the stride.
        acc.stride = elem;
        return acc;
    }
    View v = buffer_view(d, jint(a, "bufferView", 0, 0, INT32_MAX));
    long long off = jint(a, "byteOffset", 0, 0, INT32_MAX);
    acc.stride = v.stride ? v.stride : elem;
    // A stride of exactly one element is the tightly packed case, and a larger one leaves room for
    // interleaved attributes.
    if (acc.stride < elem) fail("an accessor's elements overlap");
    if (acc.count > 0) {
        // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes at
        // stride 16 end at 16 * 2 + 12 = 44. A count of 0 is left out because count - 1 would be
        // negative.
        unsigned long long end = (unsigned long long)off + acc.stride * (unsigned long long)(acc.count - 1) + elem;
        if (end > v.length) fail("an accessor runs past its buffer view");
    }
    acc.data = v.data + off;
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Nodes: local transforms, parents and world matrices.

struct NodeTrs {
    // The defaults make up the identity transform and stay in force for members the file leaves
    // out.
    Vector3 t = {0, 0, 0};
    Quaternion r = {0, 0, 0, 1};
    Vector3 s = {1, 1, 1};
    // While set, m is used and t, r and s are ignored. sample_frames clears it once an animation
    // drives the node.
    bool hasMatrix = false;
    Matrix m = {};
};

// Scale acts first, then rotation, then translation. The quaternion is normalized here because
// neither the file nor a caller guarantees unit length, and another length would distort the
// rotation matrix.
Matrix trs_matrix(Vector3 t, Quaternion r, Vector3 s) {
    return MatrixMultiply(MatrixMultiply(MatrixScale(s.x, s.y, s.z), QuaternionToMatrix(QuaternionNormalize(r))),
                          MatrixTranslate(t.x, t.y, t.z));
}

Matrix local_matrix(const NodeTrs &n) { return n.hasMatrix ? n.m : trs_matrix(n.t, n.r, n.s); }

// The sixteen floats come column by column, with the translation in f[12] to f[14]. Fields are set
// by name because raylib's Matrix lays them out in memory row by row, so a block copy would
// transpose it.
Matrix matrix_from_floats(const float *f) {
    Matrix m;
    m.m0 = f[0]; m.m1 = f[1]; m.m2 = f[2]; m.m3 = f[3];
    m.m4 = f[4]; m.m5 = f[5]; m.m6 = f[6]; m.m7 = f[7];
    m.m8 = f[8]; m.m9 = f[9]; m.m10 = f[10]; m.m11 = f[11];
    m.m12 = f[12]; m.m13 = f[13]; m.m14 = f[14]; m.m15 = f[15];
    return m;
}

// m must be a pure rotation, with scale already divided out. For the identity the trace is 3, s is
// 4 and w is 1. For a half turn about x the trace is -1, so the second case runs with s = 4 and
// gives x = 1.
Quaternion quaternion_from_rotation(const Matrix &m) {
    // The largest of w, x, y, z is found first to keep the square root well away from zero.
    float trace = m.m0 + m.m5 + m.m10;
    Quaternion q;
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m.m6 - m.m9) / s, (m.m8 - m.m2) / s, (m.m1 - m.m4) / s, 0.25f * s};
    } else if (m.m0 > m.m5 && m.m0 > m.m10) {
        float s = std::sqrt(1.0f + m.m0 - m.m5 - m.m10) * 2;
        q = {0.25f * s, (m.m4 + m.m1) / s, (m.m8 + m.m2) / s, (m.m6 - m.m9) / s};
    } else if (m.m5 > m.m10) {
        float s = std::sqrt(1.0f + m.m5 - m.m0 - m.m10) * 2;
        q = {(m.m4 + m.m1) / s, 0.25f * s, (m.m9 + m.m6) / s, (m.m8 - m.m2) / s};
    } else {
        float s = std::sqrt(1.0f + m.m10 - m.m0 - m.m5) * 2;
        q = {(m.m8 + m.m2) / s, (m.m9 + m.m6) / s, 0.25f * s, (m.m1 - m.m4) / s};
    }
    return QuaternionNormalize(q);
}

// Splits an affine matrix without shear into translation, rotation and scale.
Transform decompose(const Matrix &m) {
    Transform tr;
    tr.translation = {m.m12, m.m13, m.m14};
    // The three basis vectors, which are the images of the x, y and z axes; their lengths are the
    // scale.
    Vector3 sx = {m.m0, m.m1, m.m2}, sy = {m.m4, m.m5, m.m6}, sz = {m.m8, m.m9, m.m10};
    tr.scale = {Vector3Length(sx), Vector3Length(sy), Vector3Length(sz)};
    // A mirrored basis keeps its handedness in a negative x scale.
    if (Vector3DotProduct(Vector3CrossProduct(sx, sy), sz) < 0) tr.scale.x = -tr.scale.x;
    // With a zero scale on one axis the rotation cannot be recovered and the division would fail,
    // so it stays the identity. Dividing x by its signed scale turns a mirrored basis back into a
    // proper rotation: diagonal (2, -3, 4) gives scale (-2, 3, 4) and a half turn about z.
    Matrix r = MatrixIdentity();
    if (tr.scale.x != 0 && tr.scale.y != 0 && tr.scale.z != 0) {
        r.m0 = m.m0 / tr.scale.x; r.m1 = m.m1 / tr.scale.x; r.m2 = m.m2 / tr.scale.x;
        r.m4 = m.m4 / tr.scale.y; r.m5 = m.m5 / tr.scale.y; r.m6 = m.m6 / tr.scale.y;
        r.m8 = m.m8 / tr.scale.z; r.m9 = m.m9 / tr.scale.z; r.m10 = m.m10 / tr.scale.z;
    }
    tr.rotation = quaternion_from_rotation(r);
    return tr;
}

// Both vectors are indexed by node. A parent of -1 marks a root.
struct Nodes {
    std::vector<NodeTrs> local;
    std::vector<int> parent;
};

Nodes read_nodes(const Doc &d) {
    const json &arr = jarray(d.root, "nodes");
    Nodes n;
    n.local.resize(arr.size());
    n.parent.assign(arr.size(), -1);
    for (size_t i = 0; i < arr.size(); i++) {
        const json &node = arr[i];
        NodeTrs &t = n.local[i];
        float f[16];
        if (jfloats(node, "matrix", f, 16)) {
            t.hasMatrix = true;
            t.m = matrix_from_floats(f);
        }
        // The three calls write straight into the default values, which stay when a member is
        // absent. The file's rotation order x, y, z, w is also that of Quaternion.
        jfloats(node, "translation", &t.t.x, 3);
        jfloats(node, "rotation", &t.r.x, 4);
        jfloats(node, "scale", &t.s.x, 3);
        for (const json &c : jarray(node, "children")) {
            if (!c.is_number_integer()) fail("a child is not a node index");
            long long ci = c.get<long long>();
            // A node that is its own child is refused here; longer loops are left to the walk
            // below.
            if (ci < 0 || (size_t)ci >= arr.size() || (size_t)ci == i) fail("a child is not a node");
            // This also catches a child listed twice, even by the same parent.
            if (n.parent[(size_t)ci] != -1) fail("a node has two parents");
            n.parent[(size_t)ci] = (int)i;
        }
    }
    // The hierarchy must be a forest: walking up from any node ends within the node count.
    for (size_t i = 0; i < arr.size(); i++) {
        // A walk without repetition takes fewer steps than there are nodes, so passing that number
        // proves a loop. world_matrices and read_skin follow parents without a limit and depend on
        // this.
        size_t steps = 0;
        for (int p = n.parent[i]; p != -1; p = n.parent[(size_t)p])
            if (++steps > arr.size()) fail("the node hierarchy has a cycle");
    }
    return n;
}

// World matrices of every node from the given local transforms.
std::vector<Matrix> world_matrices(const Nodes &n, const std::vector<NodeTrs> &local) {
    // local is passed apart from n so that sample_frames can hand in animated transforms over the
    // same hierarchy. It must have one entry per node. Each matrix is computed once, and the
    // explicit chain avoids recursion on deep hierarchies.
    size_t count = local.size();
    std::vector<Matrix> world(count);
    std::vector<char> done(count, 0);
    std::vector<int> chain;
    for (size_t i = 0; i < count; i++) {
        chain.clear();
        // Collects the node and its ancestors up to the first one already done.
        for (int k = (int)i; k != -1 && !done[(size_t)k]; k = n.parent[(size_t)k]) chain.push_back(k);
        // Runs backwards, so a parent's matrix is ready before its child needs it: for node 2
        // under 1 under 0 the chain is 2, 1, 0 and the work goes 0, 1, 2.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            int k = *it, p = n.parent[(size_t)k];
            Matrix m = local_matrix(local[(size_t)k]);
            // The node's own transform acts first, then that of its parent, which already includes
            // the ancestors.
            world[(size_t)k] = p == -1 ? m : MatrixMultiply(m, world[(size_t)p]);
            done[(size_t)k] = 1;
        }
    }
    return world;
}

// ---------------------------------------------------------------------------------------------
// The skin (the first one: a model has one skeleton).

struct Skin {
    std::vector<int> joints;        // node index of each bone
    // Parallel to joints and bones. Each matrix takes a point from model space in the bind pose
    // into the joint's space.
    std::vector<Matrix> inverseBind;
    std::vector<BoneInfo> bones;
};

// Returns false and leaves skin empty when the file has none; a broken skin fails the load. Bone
// numbers are positions in the joint list, not node indices, and the vertices' joint ids refer to
// them in the same way.
bool read_skin(const Doc &d, const Nodes &n, const std::vector<Matrix> &world, Skin *skin) {
    const json &skins = jarray(d.root, "skins");
    if (skins.empty()) return false;
    if (skins.size() > 1) TraceLog(LOG_WARNING, "MODEL: only the first of %d skins is used", (int)skins.size());
    const json &s = skins[0];
    const json &joints = jarray(s, "joints");
    if (joints.empty()) fail("a skin has no joints");
    // Bone ids are stored in a byte per weight.
    if (joints.size() > 256) fail("a skin has more than 256 joints");
    std::map<int, int> boneOf;
    for (const json &j : joints) {
        if (!j.is_number_integer()) fail("a joint is not a node index");
        long long ji = j.get<long long>();
        if (ji < 0 || (size_t)ji >= n.local.size()) fail("a joint is not a node");
        // Each node may stand for one bone only, as boneOf could not tell two apart when parents
        // are looked up.
        if (boneOf.count((int)ji)) fail("a node is a joint twice");
        boneOf[(int)ji] = (int)skin->joints.size();
        skin->joints.push_back((int)ji);
    }
    size_t count = skin->joints.size();
    skin->inverseBind.resize(count);
    if (member(s, "inverseBindMatrices")) {
        Accessor a = accessor(d, jint(s, "inverseBindMatrices", 0, 0, INT32_MAX), 16, {5126});
        // Surplus matrices are tolerated and ignored.
        if ((size_t)a.count < count) fail("a skin has too few inverse bind matrices");
        for (size_t b = 0; b < count; b++) {
            float f[16];
            for (int c = 0; c < 16; c++) f[c] = (float)a.get((int)b, c);
            skin->inverseBind[b] = matrix_from_floats(f);
        }
    } else {
        for (size_t b = 0; b < count; b++) skin->inverseBind[b] = MatrixInvert(world[(size_t)skin->joints[b]]);
    }
    const json &nodes = jarray(d.root, "nodes");
    skin->bones.resize(count);
    for (size_t b = 0; b < count; b++) {
        BoneInfo &bone = skin->bones[b];
        // Zeroing first keeps the name terminated, because strncpy copies at most size - 1
        // characters and adds no terminator to a longer name.
        std::memset(&bone, 0, sizeof bone);
        const json *name = member(nodes[(size_t)skin->joints[b]], "name");
        if (name && name->is_string()) std::strncpy(bone.name, name->get<std::string>().c_str(), sizeof bone.name - 1);
        // The parent bone is the nearest ancestor that is a joint of this skin.
        bone.parent = -1;
        // Plain nodes between two joints are stepped over: for joint A, node B, joint C, the
        // parent of C is A. The transform of B is not lost, since poses are taken from world
        // matrices.
        for (int p = n.parent[(size_t)skin->joints[b]]; p != -1; p = n.parent[(size_t)p]) {
            auto it = boneOf.find(p);
            if (it != boneOf.end()) {
                bone.parent = it->second;
                break;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Meshes

// The meshes built so far: freed unless handed over to the model.
struct MeshList {
    std::vector<Mesh> meshes;
    std::vector<int> material;
    // Runs when an error unwinds the load as well. gltf_read_model empties the vector after
    // copying the meshes to the model, otherwise their arrays would be freed under it.
    ~MeshList() {
        for (Mesh &m : meshes) UnloadMesh(m);
    }
};

template <typename T>
T *alloc_array(size_t n) {
    // At least one element is requested, so that null can only mean that memory ran out. The
    // memory is zeroed, and release goes through free.
    T *p = (T *)calloc(n ? n : 1, sizeof(T));
    if (!p) fail("out of memory");
    return p;
}

// Turns one triangle primitive into one Mesh at the end of out. world is null for skinned meshes;
// otherwise it is baked into positions and normals, because the finished model keeps no nodes.
void read_primitive(Doc &d, const json &prim, const Matrix *world, bool skinned, int boneCount, MeshList &out) {
    long long mode = jint(prim, "mode", 4, 0, 6);
    if (mode != 4) {
        TraceLog(LOG_WARNING, "MODEL: a primitive that is not triangles is skipped");
        return;
    }
    const json *attrs = member(prim, "attributes");
    if (!attrs || !attrs->is_object()) fail("a primitive has no attributes");
    if (!member(*attrs, "POSITION")) fail("a primitive has no positions");
    Accessor pos = accessor(d, jint(*attrs, "POSITION", 0, 0, INT32_MAX), 3, {5126});
    int n = pos.count;
    if (n == 0) return;
    // Charged before the arrays are allocated, so an oversized count is refused without first
    // claiming the memory.
    d.vertexBudget -= n;
    if (d.vertexBudget < 0) fail("the model has too many vertices");

    // The mesh joins the list before it owns an array. If a later attribute fails, MeshList frees
    // what was allocated so far.
    out.meshes.push_back(Mesh{});
    // The shift by one makes room for the default material in slot 0: no material gives -1 + 1 =
    // 0, and material 2 gives slot 3.
    out.material.push_back((int)jint(prim, "material", -1, 0, INT32_MAX) + 1);
    Mesh &m = out.meshes.back();
    m.vertexCount = n;
    m.vertices = alloc_array<float>((size_t)n * 3);
    for (int i = 0; i < n; i++) {
        Vector3 v = {(float)pos.get(i, 0), (float)pos.get(i, 1), (float)pos.get(i, 2)};
        if (world) v = Vector3Transform(v, *world);
        m.vertices[i * 3] = v.x; m.vertices[i * 3 + 1] = v.y; m.vertices[i * 3 + 2] = v.z;
    }
    // The loops below run to n for each attribute, so a shorter one would be read past its checked
    // range.
    auto same_count = [&](const Accessor &a) {
        if (a.count != n) fail("a vertex attribute's count differs from the positions'");
    };
    if (member(*attrs, "NORMAL")) {
        Accessor a = accessor(d, jint(*attrs, "NORMAL", 0, 0, INT32_MAX), 3, {5126});
        same_count(a);
        m.normals = alloc_array<float>((size_t)n * 3);
        // The inverse transpose keeps normals at right angles to the surface under uneven scale:
        // where x is stretched by 2, the normal's x is multiplied by 0.5. The length changes with
        // it, hence the normalizing in the loop.
        Matrix nm = world ? MatrixTranspose(MatrixInvert(*world)) : MatrixIdentity();
        nm.m12 = nm.m13 = nm.m14 = 0;
        for (int i = 0; i < n; i++) {
            Vector3 v = {(float)a.get(i, 0), (float)a.get(i, 1), (float)a.get(i, 2)};
            if (world) v = Vector3Normalize(Vector3Transform(v, nm));
            m.normals[i * 3] = v.x; m.normals[i * 3 + 1] = v.y; m.normals[i * 3 + 2] = v.z;
        }
    }
    const char *uvNames[2] = {"TEXCOORD_0", "TEXCOORD_1"};
    float **uvs[2] = {&m.texcoords, &m.texcoords2};
    for (int k = 0; k < 2; k++) {
        // A missing set leaves its pointer null in the mesh, which tells later users that there is
        // none.
        if (!member(*attrs, uvNames[k])) continue;
        Accessor a = accessor(d, jint(*attrs, uvNames[k], 0, 0, INT32_MAX), 2, {5126, 5121, 5123});
        same_count(a);
        *uvs[k] = alloc_array<float>((size_t)n * 2);
        for (int i = 0; i < n; i++) {
            (*uvs[k])[i * 2] = (float)a.get(i, 0);
            (*uvs[k])[i * 2 + 1] = (float)a.get(i, 1);
        }
    }
    if (member(*attrs, "TANGENT")) {
        Accessor a = accessor(d, jint(*attrs, "TANGENT", 0, 0, INT32_MAX), 4, {5126});
        same_count(a);
        m.tangents = alloc_array<float>((size_t)n * 4);
        for (int i = 0; i < n; i++)
            for (int c = 0; c < 4; c++) m.tangents[i * 4 + c] = (float)a.get(i, c);
    }
    if (member(*attrs, "COLOR_0")) {
        Accessor a = accessor(d, jint(*attrs, "COLOR_0", 0, 0, INT32_MAX), 0, {5126, 5121, 5123});
        // The accessor was opened with comps 0, which accepts each known type, so the choice is
        // narrowed here.
        if (a.comps != 3 && a.comps != 4) fail("vertex colours are neither RGB nor RGBA");
        same_count(a);
        // Integer colours are normalized by definition, whatever the flag says.
        a.normalized = true;
        m.colors = alloc_array<unsigned char>((size_t)n * 4);
        for (int i = 0; i < n; i++)
            for (int c = 0; c < 4; c++) {
                // Colours without alpha become opaque.
                double v = c < a.comps ? a.get(i, c) : 1.0;
                // Clamped first because float colours may lie outside 0 to 1 and the byte would
                // wrap. 0.5 * 255 = 127.5 rounds to 128.
                m.colors[i * 4 + c] = (unsigned char)std::lround(std::clamp(v, 0.0, 1.0) * 255);
            }
    }
    // Ids and weights are of use only together; with one missing, the mesh gets no bone data and
    // does not follow the animation.
    if (skinned && member(*attrs, "JOINTS_0") && member(*attrs, "WEIGHTS_0")) {
        Accessor j = accessor(d, jint(*attrs, "JOINTS_0", 0, 0, INT32_MAX), 4, {5121, 5123});
        Accessor w = accessor(d, jint(*attrs, "WEIGHTS_0", 0, 0, INT32_MAX), 4, {5126, 5121, 5123});
        same_count(j);
        same_count(w);
        w.normalized = true;
        m.boneIds = alloc_array<unsigned char>((size_t)n * 4);
        m.boneWeights = alloc_array<float>((size_t)n * 4);
        for (int i = 0; i < n; i++) {
            float sum = 0;
            for (int c = 0; c < 4; c++) {
                double id = j.get(i, c);
                float wt = (float)std::max(w.get(i, c), 0.0);
                // A joint the skin does not have moves nothing.
                if (id >= boneCount) wt = 0, id = 0;
                // Fits the byte: ids from boneCount up were set to 0 above, and read_skin allows
                // at most 256 bones.
                m.boneIds[i * 4 + c] = (unsigned char)id;
                m.boneWeights[i * 4 + c] = wt;
                sum += wt;
            }
            // Weights are made to add up to one so that skinning neither shrinks nor grows.
            for (int c = 0; c < 4; c++) m.boneWeights[i * 4 + c] = sum > 0 ? m.boneWeights[i * 4 + c] / sum : 0;
        }
        m.animVertices = alloc_array<float>((size_t)n * 3);
        // The animated arrays start as copies, so the mesh shows its bind pose until
        // UpdateModelAnimation first writes to them.
        std::memcpy(m.animVertices, m.vertices, sizeof(float) * 3 * (size_t)n);
        if (m.normals) {
            m.animNormals = alloc_array<float>((size_t)n * 3);
            std::memcpy(m.animNormals, m.normals, sizeof(float) * 3 * (size_t)n);
        }
        m.boneCount = boneCount;
        m.boneMatrices = alloc_array<Matrix>((size_t)boneCount);
        // Identity matrices do the same for skinning on the GPU; zeroed ones would draw each
        // vertex at the origin.
        for (int b = 0; b < boneCount; b++) m.boneMatrices[b] = MatrixIdentity();
    }
    if (member(prim, "indices")) {
        Accessor a = accessor(d, jint(prim, "indices", 0, 0, INT32_MAX), 1, {5121, 5123, 5125});
        if (a.count % 3 != 0) fail("a triangle list's index count is not a multiple of 3");
        // Indices are charged as well, since a small set of vertices can be referenced by a very
        // long index list.
        d.vertexBudget -= a.count;
        if (d.vertexBudget < 0) fail("the model has too many indices");
        m.triangleCount = a.count / 3;
        m.indices = alloc_array<unsigned int>((size_t)a.count);
        for (int i = 0; i < a.count; i++) {
            double v = a.get(i, 0);
            // The three allowed types are unsigned, so there is no negative index to test for. The
            // comparison is exact because a double holds every 32-bit value.
            if (v >= n) fail("an index is past the last vertex");
            m.indices[i] = (unsigned int)v;
        }
    } else {
        // Without indices, each three vertices in a row form a triangle and m.indices stays null.
        if (n % 3 != 0) fail("a triangle list's vertex count is not a multiple of 3");
        m.triangleCount = n / 3;
    }
}

// ---------------------------------------------------------------------------------------------
// Materials and textures

struct Textures {
    // Keyed by image and not by texture, so materials that use the same picture share one GPU
    // texture. It must therefore be released once per entry here, not once per material.
    std::map<long long, Texture2D> byImage;
    bool upload = false;
};

// Gives a texture with id 0 when there is nothing to show: no source, an image that does not
// decode, or upload turned off. Broken references fail the load instead.
Texture2D image_texture(Doc &d, Textures &tex, long long textureIndex) {
    const json &t = jref(d.root, "textures", textureIndex);
    if (!member(t, "source")) return Texture2D{};
    long long img = jint(t, "source", 0, 0, INT32_MAX);
    auto found = tex.byImage.find(img);
    if (found != tex.byImage.end()) return found->second;
    const json &im = jref(d.root, "images", img);
    // Holds the bytes from a URI until the decoder is done. Bytes from a buffer view are borrowed
    // from the document and need no owner here.
    std::vector<unsigned char> owned;
    const unsigned char *bytes = nullptr;
    size_t size = 0;
    if (member(im, "bufferView")) {
        View v = buffer_view(d, jint(im, "bufferView", 0, 0, INT32_MAX));
        bytes = v.data;
        size = v.length;
    } else if (const json *uri = member(im, "uri")) {
        if (!uri->is_string()) fail("an image URI is not a string");
        owned = uri_bytes(d.baseDir, uri->get<std::string>());
        bytes = owned.data();
        size = owned.size();
    } else {
        fail("an image has no data");
    }
    // The decoder takes the size as an int, so a larger one must not reach the cast.
    if (size > INT32_MAX) fail("an image is too large");
    Texture2D texture = {};
    // The decoders know a picture by its content; the type given is only a hint.
    Image image = LoadImageFromMemory(".png", bytes, (int)size);
    if (!image.data) {
        TraceLog(LOG_WARNING, "MODEL: image %lld does not decode; its material keeps its colour", img);
    } else {
        // Without upload the image is still decoded, so a bad picture is reported in that mode
        // too.
        if (tex.upload) texture = LoadTextureFromImage(image);
        UnloadImage(image);
    }
    // Failures are stored as well, so a broken image is decoded and reported only once.
    tex.byImage[img] = texture;
    return texture;
}

// Material slot 0 is the default material; glTF material i is slot i + 1.
void read_material(Doc &d, Textures &tex, const json &mat, Material *out) {
    *out = LoadMaterialDefault();
    // The maps belong to the slot from here on. When a later line throws, the caller finds them in
    // the slot and frees them.
    MaterialMap *maps = out->maps;
    auto texture_of = [&](const json &holder, const char *key) -> Texture2D {
        const json *info = member(holder, key);
        if (!info) return Texture2D{};
        return image_texture(d, tex, jint(*info, "index", -1, 0, INT32_MAX));
    };
    if (const json *pbr = member(mat, "pbrMetallicRoughness")) {
        float f[4];
        if (jfloats(*pbr, "baseColorFactor", f, 4)) {
            auto byte = [](float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255); };
            maps[MATERIAL_MAP_ALBEDO].color = {byte(f[0]), byte(f[1]), byte(f[2]), byte(f[3])};
        }
        Texture2D base = texture_of(*pbr, "baseColorTexture");
        // The id is tested so that a texture that could not be made does not replace the default
        // one.
        if (base.id) maps[MATERIAL_MAP_ALBEDO].texture = base;
        Texture2D mr = texture_of(*pbr, "metallicRoughnessTexture");
        // One picture serves both maps, so both slots hold the same texture.
        if (mr.id) maps[MATERIAL_MAP_METALNESS].texture = maps[MATERIAL_MAP_ROUGHNESS].texture = mr;
        // Within a pbrMetallicRoughness block a missing factor counts as 1. Without the block, the
        // values of the default material stay.
        if (const json *v = member(*pbr, "metallicFactor")) maps[MATERIAL_MAP_METALNESS].value = (float)jnum(*v);
        else maps[MATERIAL_MAP_METALNESS].value = 1;
        if (const json *v = member(*pbr, "roughnessFactor")) maps[MATERIAL_MAP_ROUGHNESS].value = (float)jnum(*v);
        else maps[MATERIAL_MAP_ROUGHNESS].value = 1;
    }
    Texture2D normal = texture_of(mat, "normalTexture");
    if (normal.id) maps[MATERIAL_MAP_NORMAL].texture = normal;
    Texture2D occlusion = texture_of(mat, "occlusionTexture");
    if (occlusion.id) maps[MATERIAL_MAP_OCCLUSION].texture = occlusion;
    Texture2D emissive = texture_of(mat, "emissiveTexture");
    if (emissive.id) maps[MATERIAL_MAP_EMISSION].texture = emissive;
    float e[3];
    if (jfloats(mat, "emissiveFactor", e, 3)) {
        auto byte = [](float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255); };
        maps[MATERIAL_MAP_EMISSION].color = {byte(e[0]), byte(e[1]), byte(e[2]), 255};
    }
}

// ---------------------------------------------------------------------------------------------
// Container: GLB chunks or JSON text.

uint32_t le32(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// Fills d in a fixed order: budget and folder, container, JSON, version, buffers. The reading
// functions expect all of it to be done.
void open_doc(const unsigned char *data, size_t size, const std::string &baseDir, Doc &d) {
    d.baseDir = baseDir;
    d.vertexBudget = model_vertex_limit();
    const char *text = (const char *)data;
    size_t textLen = size;
    // The container is known by its first four bytes, not by the file's extension; anything else
    // is taken as JSON text.
    if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) {
        // 12 bytes of file header and 8 of the first chunk's header are read below without further
        // checks.
        if (size < 20) fail("the GLB header is cut short");
        uint32_t version = le32(data + 4), length = le32(data + 8);
        if (version != 2) fail("the GLB is not version 2");
        if (length > size) fail("the GLB is cut short");
        if (length < 20) fail("the GLB header is wrong");
        size_t pos = 12;
        uint32_t jsonLen = le32(data + pos), jsonType = le32(data + pos + 4);
        if (jsonType != 0x4E4F534Au) fail("the GLB does not start with its JSON chunk");
        // Written as a subtraction so that a huge chunk length cannot wrap a sum. length is at
        // least 20 here.
        if (jsonLen > length - 20) fail("the GLB's JSON chunk runs past the file");
        text = (const char *)data + 20;
        textLen = jsonLen;
        pos = 20 + (size_t)jsonLen;
        // Chunks start at multiples of four: a JSON chunk of 5 bytes ends at 25, and the next
        // header is at 28.
        pos = (pos + 3) & ~(size_t)3;
        // The binary chunk is optional. This test also keeps length - pos - 8 below from going
        // under zero.
        if (pos + 8 <= length) {
            uint32_t binLen = le32(data + pos), binType = le32(data + pos + 4);
            if (binType == 0x004E4942u) {
                if (binLen > length - pos - 8) fail("the GLB's binary chunk runs past the file");
                d.glbBin.assign(data + pos + 8, data + pos + 8 + binLen);
                d.hasGlbBin = true;
            }
        }
    }
    // Measured on the raw text, so that one nested too deeply is turned away before the parser
    // sees it.
    if (json_depth(text, textLen) > kMaxJsonDepth) fail("the JSON is nested too deeply");
    // The last argument turns parser exceptions off; a syntax error comes back as a discarded
    // value, tested next.
    d.root = json::parse(text, text + textLen, nullptr, false);
    if (d.root.is_discarded() || !d.root.is_object()) fail("the JSON does not parse");
    const json *asset = member(d.root, "asset");
    const json *version = asset ? member(*asset, "version") : nullptr;
    // Any 2.x version passes, as only the first two characters are compared.
    if (!version || !version->is_string() || version->get<std::string>().compare(0, 2, "2.") != 0)
        fail("the asset is not glTF 2");
    load_buffers(d);
}

void free_animations(std::vector<ModelAnimation> &anims) {
    for (ModelAnimation &a : anims) UnloadModelAnimation(a);
    anims.clear();
}

// ---------------------------------------------------------------------------------------------
// Animation sampling

struct Channel {
    int node;
    int path;  // 0 translation, 1 rotation, 2 scale
    int interp;  // 0 linear, 1 step, 2 cubic spline
    // Never empty and never decreasing, as read_animation makes sure; the search in sample() needs
    // both. Equal neighbours are allowed.
    std::vector<float> times;
    std::vector<float> values;  // comps per key (times 3 for cubic spline: in-tangent, value, out-tangent)
};

// The channel's value at time t into out (3 or 4 floats).
void sample(const Channel &c, float t, float *out) {
    // A rotation has four components, the others three, and out must have room for them.
    int comps = c.path == 1 ? 4 : 3;
    int keys = (int)c.times.size();
    int per = c.interp == 2 ? 3 : 1;
    // part picks in-tangent, value or out-tangent and counts only for cubic splines. A cubic scale
    // at key 2, part 1 starts at (2 * 3 + 1) * 3 = 21; a linear one starts at 2 * 3 = 6.
    auto value = [&](int k, int part) { return &c.values[((size_t)k * per + (per == 3 ? part : 0)) * comps]; };
    // Outside its keys a channel holds its first or last value, so a short channel rests at its
    // end while longer ones go on.
    if (t <= c.times[0] || keys == 1) {
        std::memcpy(out, value(0, 1), sizeof(float) * comps);
    } else if (t >= c.times[keys - 1]) {
        std::memcpy(out, value(keys - 1, 1), sizeof(float) * comps);
    } else {
        // upper_bound finds the first key later than t, so k is the last key not after it. With
        // times 0, 1, 1, 2 and t = 1 that is k = 2. Key k + 1 exists because t is before the last
        // time here.
        int k = (int)(std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin()) - 1;
        float t0 = c.times[k], t1 = c.times[k + 1], dt = t1 - t0;
        // The fraction of the way from key k to the next: for keys at 1 and 3, t = 1.5 gives 0.25.
        float u = dt > 0 ? (t - t0) / dt : 0;
        if (c.interp == 1) {
            std::memcpy(out, value(k, 1), sizeof(float) * comps);
        } else if (c.interp == 2) {
            // Cubic Hermite between the two values with the keys' out- and in-tangents.
            float u2 = u * u, u3 = u2 * u;
            // At u = 0 only h00 is 1 and at u = 1 only h01, so the curve passes through both
            // values. At u = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125. The tangents are per
            // second and are multiplied by dt to fit the interval.
            float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
            const float *p0 = value(k, 1), *m0 = value(k, 2), *p1 = value(k + 1, 1), *m1 = value(k + 1, 0);
            for (int i = 0; i < comps; i++) out[i] = h00 * p0[i] + h10 * dt * m0[i] + h01 * p1[i] + h11 * dt * m1[i];
        } else if (c.path == 1) {
            const float *a = value(k, 1), *b = value(k + 1, 1);
            Quaternion q = QuaternionSlerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, u);
            out[0] = q.x; out[1] = q.y; out[2] = q.z; out[3] = q.w;
        } else {
            const float *a = value(k, 1), *b = value(k + 1, 1);
            for (int i = 0; i < comps; i++) out[i] = a[i] + (b[i] - a[i]) * u;
        }
    }
    if (c.path == 1) {
        // The cubic sum does not keep a quaternion at unit length, and stored keys need not have
        // it either.
        Quaternion q = QuaternionNormalize({out[0], out[1], out[2], out[3]});
        out[0] = q.x; out[1] = q.y; out[2] = q.z; out[3] = q.w;
    }
}

void sample_frames(const Nodes &nodes, const Skin &skin, const std::vector<Channel> &channels, std::vector<NodeTrs> &local,
                   ModelAnimation &a);

// Copies the channels out of the file, works out the frame count and samples the poses. The caller
// owns the returned clip. poseBudget is shared by the clips of a file and shrinks with each one.
ModelAnimation read_animation(Doc &d, const json &anim, const Nodes &nodes, const Skin &skin, long long *poseBudget) {
    std::vector<Channel> channels;
    const json &samplers = jarray(anim, "samplers");
    float duration = 0;
    for (const json &ch : jarray(anim, "channels")) {
        const json *target = member(ch, "target");
        if (!target) fail("an animation channel has no target");
        const json *path = member(*target, "path");
        if (!path || !path->is_string()) fail("an animation channel has no path");
        static const char *kPaths[3] = {"translation", "rotation", "scale"};
        int p = -1;
        for (int i = 0; i < 3; i++)
            if (path->get<std::string>() == kPaths[i]) p = i;
        if (p < 0 || !member(*target, "node")) continue;  // morph weights and node-less targets move no bone
        Channel c;
        c.node = (int)jint(*target, "node", 0, 0, INT32_MAX);
        if ((size_t)c.node >= nodes.local.size()) fail("an animation channel targets no node");
        c.path = p;
        long long si = jint(ch, "sampler", -1, 0, INT32_MAX);
        if (si < 0 || (size_t)si >= samplers.size()) fail("an animation channel has no sampler");
        const json &s = samplers[(size_t)si];
        const json *interp = member(s, "interpolation");
        c.interp = 0;
        if (interp) {
            if (!interp->is_string()) fail("an interpolation is not a string");
            std::string in = interp->get<std::string>();
            if (in == "STEP") c.interp = 1;
            else if (in == "CUBICSPLINE") c.interp = 2;
            else if (in != "LINEAR") fail("unknown interpolation " + in);
        }
        // A missing accessor gives -1, which the lookup refuses as out of range.
        Accessor input = accessor(d, jint(s, "input", -1, 0, INT32_MAX), 1, {5126});
        int comps = p == 1 ? 4 : 3;
        Accessor output = accessor(d, jint(s, "output", -1, 0, INT32_MAX), comps, {5126, 5120, 5121, 5122, 5123});
        if (input.count == 0) fail("an animation sampler has no keys");
        int per = c.interp == 2 ? 3 : 1;
        // One time plus its values per key: 10 linear rotation keys cost 10 * (1 + 4) = 50, and as
        // cubic spline 10 * (1 + 12) = 130. Charged before the vectors grow.
        d.vertexBudget -= (long long)input.count * (1 + per * comps);
        if (d.vertexBudget < 0) fail("the animations have too many keys");
        if ((long long)output.count != (long long)input.count * per) fail("an animation sampler's output does not match its keys");
        c.times.resize((size_t)input.count);
        for (int i = 0; i < input.count; i++) {
            c.times[(size_t)i] = (float)input.get(i, 0);
            if (c.times[(size_t)i] < 0 || (i > 0 && c.times[(size_t)i] < c.times[(size_t)i - 1]))
                fail("animation key times go backwards");
        }
        c.values.resize((size_t)output.count * comps);
        for (int i = 0; i < output.count; i++)
            for (int k = 0; k < comps; k++) c.values[(size_t)i * comps + k] = (float)output.get(i, k);
        // The times ascend, so the last is the channel's end. The clip lasts as long as its
        // longest channel.
        duration = std::max(duration, c.times.back());
        channels.push_back(std::move(c));
    }
    size_t bones = skin.joints.size();
    // Frames every GFX_ANIM_FRAME_TIME seconds from 0, the last at or just past the end, so
    // that the final key is always shown (a clip that holds its last frame holds the end pose).
    // The small allowance keeps a length that is a whole number of frames from gaining one.
    double framesD = std::ceil((double)duration / GFX_ANIM_FRAME_TIME - 1e-4) + 1;
    // A length of 2.5 frame times gives 3 + 1 = 4 frames, and one of exactly 2 gives 3. A clip
    // without usable channels gives one frame. The test is made on doubles because casting one
    // that is too large to an integer is undefined.
    if (framesD > (double)INT32_MAX || framesD * (double)bones > (double)*poseBudget) fail("an animation has too many frames");
    long long frames = (long long)framesD;
    *poseBudget -= frames * (long long)bones;

    ModelAnimation a = {};
    const json *name = member(anim, "name");
    if (name && name->is_string()) std::strncpy(a.name, name->get<std::string>().c_str(), sizeof a.name - 1);
    a.boneCount = (int)bones;
    a.frameCount = (int)frames;
    // Zeroed memory lets UnloadModelAnimation take the clip at any stage, as poses not yet made
    // are null.
    a.bones = (BoneInfo *)calloc(bones, sizeof(BoneInfo));
    a.framePoses = (Transform **)calloc((size_t)frames, sizeof(Transform *));
    if (!a.bones || !a.framePoses) {
        UnloadModelAnimation(a);
        fail("out of memory");
    }
    // Each clip gets its own copy of the bones, since clips are unloaded one by one.
    std::memcpy(a.bones, skin.bones.data(), bones * sizeof(BoneInfo));
    // A working copy, so that the rest transforms stay as they were for the file's next clip.
    std::vector<NodeTrs> local = nodes.local;
    try {
        sample_frames(nodes, skin, channels, local, a);
    } catch (...) {
        // The clip is not in the caller's list yet, so nobody else would free it.
        UnloadModelAnimation(a);
        throw;
    }
    return a;
}

// Fills every frame pose of a: the channels applied to the nodes' rest transforms at the
// frame's time, then each joint's world transform.
void sample_frames(const Nodes &nodes, const Skin &skin, const std::vector<Channel> &channels, std::vector<NodeTrs> &local,
                   ModelAnimation &a) {
    size_t bones = skin.joints.size();
    for (long long f = 0; f < a.frameCount; f++) {
        // Computed from the frame number, not added up, so rounding errors do not build up over a
        // long clip.
        float t = (float)((double)f * GFX_ANIM_FRAME_TIME);
        for (const Channel &c : channels) {
            // The transforms are not reset between frames. That works because each channel writes
            // its part again in every frame, and untouched parts keep their rest value.
            NodeTrs &n = local[(size_t)c.node];
            // An animated node is moved by its parts even when the file gave it a matrix.
            if (n.hasMatrix) {
                Transform tr = decompose(n.m);
                n.t = tr.translation; n.r = tr.rotation; n.s = tr.scale;
                n.hasMatrix = false;
            }
            float v[4];
            sample(c, t, v);
            if (c.path == 0) n.t = {v[0], v[1], v[2]};
            else if (c.path == 1) n.r = {v[0], v[1], v[2], v[3]};
            else n.s = {v[0], v[1], v[2]};
        }
        // Covers the whole hierarchy, so an animated node above the skeleton moves the joints too.
        std::vector<Matrix> world = world_matrices(nodes, local);
        Transform *pose = (Transform *)calloc(bones, sizeof(Transform));
        if (!pose) fail("out of memory");
        // Stored before it is filled, so that an exception cannot lose it.
        a.framePoses[f] = pose;
        for (size_t b = 0; b < bones; b++) pose[b] = decompose(world[(size_t)skin.joints[b]]);
    }
}

}  // namespace

//----------------------------------------------------------------------------------------------

bool gltf_read_model(const unsigned char *data, size_t size, const std::string &baseDir, bool upload, Model *out,
                     std::string *error) {
    try {
        Doc d;
        // The order is set by what each step reads: nodes need the document, world matrices the
        // nodes, and the skin both.
        open_doc(data, size, baseDir, d);
        Nodes nodes = read_nodes(d);
        std::vector<Matrix> world = world_matrices(nodes, nodes.local);
        Skin skin;
        // Without a skin the joint list stays empty, so boneCount is 0 and the bone loop further
        // down does nothing.
        bool skinned = read_skin(d, nodes, world, &skin);
        int boneCount = (int)skin.joints.size();

        MeshList meshes;
        const json &nodeArr = jarray(d.root, "nodes");
        // Goes by nodes, not by the mesh list: a mesh used by two nodes is read twice, once for
        // each placement, and one that no node uses is left out.
        for (size_t i = 0; i < nodeArr.size(); i++) {
            if (!member(nodeArr[i], "mesh")) continue;
            const json &mesh = jref(d.root, "meshes", jint(nodeArr[i], "mesh", 0, 0, INT32_MAX));
            // A skinned mesh is placed by its joints alone, so its node's transform is not applied.
            bool nodeSkinned = skinned && member(nodeArr[i], "skin");
            for (const json &prim : jarray(mesh, "primitives"))
                read_primitive(d, prim, nodeSkinned ? nullptr : &world[i], nodeSkinned, boneCount, meshes);
        }
        if (meshes.meshes.empty()) fail("the model has no triangle meshes");

        const json &mats = jarray(d.root, "materials");
        Textures tex;
        tex.upload = upload;
        // One slot more than the file has, for the default material. Slots not yet filled have
        // null maps, which are harmless to free.
        std::vector<Material> materials(mats.size() + 1);
        size_t made = 0;
        try {
            materials[0] = LoadMaterialDefault();
            made = 1;
            // made goes up only after read_material returns. If material 1 fails, made is 2, and
            // the cleanup frees slots 0, 1 and 2.
            for (size_t i = 0; i < mats.size(); i++, made++) read_material(d, tex, mats[i], &materials[i + 1]);
        } catch (...) {
            // read_material fills its slot before it can fail, so the slot is freed too.
            for (size_t i = 0; i < std::min(made + 1, materials.size()); i++) free(materials[i].maps);
            // Textures are released through the cache, since several materials can hold the same
            // one.
            for (auto &t : tex.byImage) UnloadTexture(t.second);
            throw;
        }
        // A reference past the material list falls back to the default material instead of failing
        // the load.
        for (int &m : meshes.material)
            if (m < 0 || (size_t)m >= materials.size()) m = 0;

        Model model = {};
        model.transform = MatrixIdentity();
        model.meshCount = (int)meshes.meshes.size();
        model.meshes = (Mesh *)calloc(meshes.meshes.size(), sizeof(Mesh));
        model.meshMaterial = (int *)calloc(meshes.meshes.size(), sizeof(int));
        model.materialCount = (int)materials.size();
        model.materials = (Material *)calloc(materials.size(), sizeof(Material));
        if (skinned) {
            model.boneCount = boneCount;
            model.bones = (BoneInfo *)calloc((size_t)boneCount, sizeof(BoneInfo));
            model.bindPose = (Transform *)calloc((size_t)boneCount, sizeof(Transform));
        }
        // The allocations are tested together, as freeing a null pointer does nothing. The meshes
        // are not freed here because MeshList still owns them.
        if (!model.meshes || !model.meshMaterial || !model.materials || (skinned && (!model.bones || !model.bindPose))) {
            free(model.meshes);
            free(model.meshMaterial);
            free(model.materials);
            free(model.bones);
            free(model.bindPose);
            for (Material &m : materials) free(m.maps);
            for (auto &t : tex.byImage) UnloadTexture(t.second);
            fail("out of memory");
        }
        for (size_t i = 0; i < meshes.meshes.size(); i++) {
            model.meshes[i] = meshes.meshes[i];
            model.meshMaterial[i] = meshes.material[i];
        }
        // The structs were copied with their pointers, so the model owns the arrays now. Clearing
        // the list keeps its destructor from freeing them.
        meshes.meshes.clear();
        std::copy(materials.begin(), materials.end(), model.materials);
        for (int b = 0; b < boneCount; b++) {
            model.bones[b] = skin.bones[(size_t)b];
            // The bind pose is where the joint stood when the mesh was bound to it.
            model.bindPose[b] = decompose(MatrixInvert(skin.inverseBind[(size_t)b]));
        }
        // Comes after the last step that calls fail(). Skinned meshes are uploaded as dynamic,
        // because UpdateModelAnimation rewrites their buffers.
        if (upload)
            for (int i = 0; i < model.meshCount; i++) UploadMesh(&model.meshes[i], model.meshes[i].boneIds != nullptr);
        *out = model;
        return true;
    } catch (const GltfError &e) {
        if (error) *error = e.msg;
    } catch (const std::bad_alloc &) {
        // Has to stand before the std::exception handler, which would catch bad_alloc as well and
        // report it as a bad JSON value.
        if (error) *error = "out of memory";
    } catch (const std::exception &e) {
        if (error) *error = std::string("bad JSON value: ") + e.what();
    }
    // Reached only after an error; out has not been written to then.
    return false;
}

// The result is one array, to be released with UnloadModelAnimations. Null with an empty error
// means that the file has no skin or no animations; null with a text means a failure.
ModelAnimation *gltf_read_animations(const unsigned char *data, size_t size, const std::string &baseDir, int *count,
                                     std::string *error) {
    *count = 0;
    // Declared outside the try block so that the clips finished before an error can still be freed
    // at the end.
    std::vector<ModelAnimation> anims;
    try {
        Doc d;
        open_doc(data, size, baseDir, d);
        Nodes nodes = read_nodes(d);
        std::vector<Matrix> world = world_matrices(nodes, nodes.local);
        Skin skin;
        if (!read_skin(d, nodes, world, &skin)) return nullptr;
        long long poseBudget = model_pose_limit();
        for (const json &a : jarray(d.root, "animations")) anims.push_back(read_animation(d, a, nodes, skin, &poseBudget));
        if (anims.empty()) return nullptr;
        ModelAnimation *out = (ModelAnimation *)calloc(anims.size(), sizeof(ModelAnimation));
        if (!out) fail("out of memory");
        // Copies the structs with their pointers. The vector's own copies go away without freeing
        // them, so ownership passes to out.
        std::copy(anims.begin(), anims.end(), out);
        *count = (int)anims.size();
        return out;
    } catch (const GltfError &e) {
        if (error) *error = e.msg;
    } catch (const std::bad_alloc &) {
        if (error) *error = "out of memory";
    } catch (const std::exception &e) {
        if (error) *error = std::string("bad JSON value: ") + e.what();
    }
    // Only the error paths lead here. One bad clip discards those already read, so a file gives
    // all its clips or none.
    free_animations(anims);
    return nullptr;
}
