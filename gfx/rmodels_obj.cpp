// rmodels_obj.cpp - Wavefront OBJ models, read by our own reader: one mesh per material used by
// the file, triangles unindexed, diffuse colour and texture from the material library. Every
// number is checked before it becomes an index or a coordinate; a bad one refuses the file with
// its line named. The library and texture files are opened here, beside the model, never
// outside its folder.
#include "models_internal.h"
#include "objtext.h"
#include "raylib.h"
#include "raymath.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace {

std::string folder_of(const char *path) {
    std::string p = path;
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

bool read_text(const std::string &path, std::string *out) {
    char *text = LoadFileText(path.c_str());
    if (!text) return false;
    *out = text;
    UnloadFileText(text);
    return true;
}

// One line of an OBJ or MTL file cut into words, the comment dropped.
std::vector<std::string_view> obj_words(std::string_view line) {
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') i++;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The words of the line of text at *pos (see obj_words), moving *pos past it and counting it in
// *lineNo. False when no line is left.
bool obj_next_line(std::string_view text, size_t *pos, size_t *lineNo, std::vector<std::string_view> *words) {
    if (*pos >= text.size()) return false;
    size_t nl = text.find('\n', *pos);
    if (nl == std::string_view::npos) nl = text.size();
    *words = obj_words(text.substr(*pos, nl - *pos));
    *pos = nl + 1;
    ++*lineNo;
    return true;
}

// Whether a number read from w (n characters of it) was the whole word.
bool obj_whole(size_t n, std::string_view w) { return n > 0 && n == w.size(); }

// A finite number that fits a float, the whole word read (read as a double, so a value too small
// for a float reads as 0). False otherwise.
bool obj_float(std::string_view w, float *out) {
    double d = 0;
    if (!obj_whole(objtext_number(w, &d), w) || std::fabs(d) > FLT_MAX) return false;
    *out = (float)d;
    return true;
}

// A whole word of decimal digits (with an optional sign) inside [lo, hi]. False otherwise.
bool obj_integer(std::string_view w, long long lo, long long hi, long long *out) {
    int64_t v = 0;
    if (!obj_whole(objtext_integer(w, &v), w) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// An OBJ index (1 is the first element, -1 the last one read so far) made zero-based. False when
// the word is no index or names no element read so far.
bool obj_index(std::string_view w, size_t count, int *out) {
    int64_t v = 0;
    if (!obj_whole(objtext_integer(w, &v), w)) return false;
    int64_t e = objtext_element(v, count);
    if (e < 0) return false;
    *out = (int)e;
    return true;
}

// What a material library says about one material.
struct ObjMaterial {
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float dissolve = 1;
    std::string texture;  // map_Kd, relative to the model's folder
};

// Reads one material library into mats (and name -> slot into slots). A value that does not read
// is left at its default with a warning: the geometry does not depend on it.
void obj_read_materials(const std::string &text, const std::string &library, std::vector<ObjMaterial> *mats,
                        std::map<std::string, int, std::less<>> *slots) {
    ObjMaterial *cur = nullptr;
    bool hasKd = false, hasD = false;
    size_t lineNo = 0, pos = 0;
    std::vector<std::string_view> w;
    while (obj_next_line(text, &pos, &lineNo, &w)) {
        if (w.empty()) continue;
        if (w[0] == "newmtl") {
            mats->emplace_back();
            cur = &mats->back();
            hasKd = hasD = false;
            (*slots)[std::string(w.size() > 1 ? w[1] : "")] = (int)mats->size() - 1;
            continue;
        }
        if (!cur) continue;
        bool ok = true;
        if (w[0] == "Kd" || w[0] == "Ks") {
            float rgb[3];
            ok = w.size() >= 4 && obj_float(w[1], &rgb[0]) && obj_float(w[2], &rgb[1]) && obj_float(w[3], &rgb[2]);
            if (ok) std::memcpy(w[0] == "Kd" ? cur->diffuse : cur->specular, rgb, sizeof rgb);
            if (ok && w[0] == "Kd") hasKd = true;
        } else if (w[0] == "d" || w[0] == "Tr") {
            // d (opacity) wins over Tr (its complement) whichever comes first.
            float v = 0;
            ok = w.size() >= 2 && obj_float(w[1], &v);
            if (ok && w[0] == "d") cur->dissolve = v, hasD = true;
            if (ok && w[0] == "Tr" && !hasD) cur->dissolve = 1 - v;
        } else if (w[0] == "map_Kd") {
            // Options come before the file name; the name is the last word.
            ok = w.size() >= 2;
            if (ok) cur->texture = std::string(w.back());
            // A texture without a Kd line is not drawn black.
            if (ok && !hasKd) cur->diffuse[0] = cur->diffuse[1] = cur->diffuse[2] = 0.6f;
        }
        if (!ok)
            TraceLog(LOG_WARNING, "MODEL: material library %s, line %zu: the value does not read; ignored",
                     library.c_str(), lineNo);
    }
}

// The material libraries a model names ("mtllib a.mtl b.mtl"), read from its folder (none when
// dir is empty: the model came from memory). Unsafe or missing names are left out with a warning.
void obj_read_libraries(const std::vector<std::string_view> &names, const std::string &dir,
                        std::vector<ObjMaterial> *mats, std::map<std::string, int, std::less<>> *slots) {
    for (size_t i = 1; i < names.size(); i++) {
        std::string name(names[i]), text;
        if (dir.empty()) {
            TraceLog(LOG_WARNING, "MODEL: material library %s: a model from memory has no folder; ignored", name.c_str());
        } else if (!model_path_is_safe(name)) {
            TraceLog(LOG_WARNING, "MODEL: material library %s leaves the model's folder; ignored", name.c_str());
        } else if (read_text(dir + "/" + name, &text)) {
            obj_read_materials(text, name, mats, slots);
        } else {
            TraceLog(LOG_WARNING, "MODEL: cannot read material library %s", name.c_str());
        }
    }
}

// One corner of a face: zero-based indices into the positions, texture coordinates and normals
// (-1: none).
struct ObjCorner {
    int v = -1, vt = -1, vn = -1;
};

// What the OBJ reader collects before the meshes are made.
struct ObjData {
    std::vector<float> v, vt, vn;
    std::vector<ObjMaterial> mats;
    std::map<std::string, int, std::less<>> slots;
    // Triangle corners by slot: 0 is the default material, material i is slot i + 1.
    std::map<int, std::vector<ObjCorner>> groups;
    long long corners = 0;
};

// "v", "v/vt", "v//vn" or "v/vt/vn", each index checked against what has been read so far.
bool obj_corner(std::string_view w, const ObjData &d, ObjCorner *c) {
    std::string_view part[3];
    int n = 0;
    size_t start = 0;
    while (n < 3) {
        size_t slash = w.find('/', start);
        part[n++] = w.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
        if (n == 3) return false;  // a fourth part
    }
    if (!obj_index(part[0], d.v.size() / 3, &c->v)) return false;
    if (n >= 2 && !part[1].empty() && !obj_index(part[1], d.vt.size() / 2, &c->vt)) return false;
    if (n == 2 && part[1].empty()) return false;
    if (n == 3 && !obj_index(part[2], d.vn.size() / 3, &c->vn)) return false;
    return true;
}

// The squared distance between two positions.
float obj_dist2(const ObjData &d, int a, int b) {
    float s = 0;
    for (int k = 0; k < 3; k++) {
        float x = d.v[(size_t)a * 3 + k] - d.v[(size_t)b * 3 + k];
        s += x * x;
    }
    return s;
}

// Splits a face into triangles into slot's group: a quad along its shorter diagonal, a larger
// polygon as a fan from its first corner. False with *error when the model would pass the
// vertex limit.
bool obj_add_face(ObjData *d, int slot, const std::vector<ObjCorner> &f, std::string *error) {
    long long add = 3 * ((long long)f.size() - 2);
    if (d->corners + add > model_vertex_limit()) {
        *error = "the model has too many vertices";
        return false;
    }
    d->corners += add;
    std::vector<ObjCorner> &g = d->groups[slot];
    if (f.size() == 4 && obj_dist2(*d, f[1].v, f[3].v) < obj_dist2(*d, f[0].v, f[2].v)) {
        g.insert(g.end(), {f[0], f[1], f[3], f[1], f[2], f[3]});
        return true;
    }
    for (size_t i = 1; i + 1 < f.size(); i++) g.insert(g.end(), {f[0], f[i], f[i + 1]});
    return true;
}

// Reads the OBJ text: positions, texture coordinates, normals, faces, material use and the
// skin weights ("vw", checked though not used). Lines of other kinds are skipped.
bool obj_parse(const std::string &obj, const std::string &dir, ObjData *d, std::string *error) {
    int slot = 0;
    size_t lineNo = 0, pos = 0;
    std::vector<ObjCorner> face;
    std::vector<std::string_view> w;
    while (obj_next_line(obj, &pos, &lineNo, &w)) {
        if (w.empty()) continue;
        const char *bad = nullptr;
        if (w[0] == "v" || w[0] == "vn" || w[0] == "vt") {
            // v x y z [w | r g b], vn x y z, vt u [v [w]]: every number is read, the first
            // three (two for vt) kept.
            size_t keep = w[0] == "vt" ? 2 : 3, need = w[0] == "vt" ? 1 : 3;
            std::vector<float> &out = w[0] == "v" ? d->v : w[0] == "vn" ? d->vn : d->vt;
            float xyz[3] = {0, 0, 0};
            if (w.size() < need + 1) bad = "too few numbers";
            for (size_t i = 1; !bad && i < w.size(); i++)
                if (!obj_float(w[i], i <= keep ? &xyz[i - 1] : &xyz[0])) bad = "a number that is not finite or does not read";
            if (!bad) out.insert(out.end(), xyz, xyz + keep);
        } else if (w[0] == "f") {
            face.assign(w.size() - 1, ObjCorner());
            if (face.size() < 3) bad = "a face with fewer than three corners";
            for (size_t i = 0; !bad && i < face.size(); i++)
                if (!obj_corner(w[i + 1], *d, &face[i])) bad = "a face index that names nothing read before it";
            if (!bad && !obj_add_face(d, slot, face, error)) return false;
        } else if (w[0] == "vw") {
            // vw vertex joint weight [joint weight ...]
            long long n = 0;
            float wt = 0;
            if (w.size() < 4 || w.size() % 2 || !obj_integer(w[1], INT_MIN, INT_MAX, &n)) bad = "a skin weight line that does not read";
            for (size_t i = 2; !bad && i + 1 < w.size(); i += 2)
                if (!obj_integer(w[i], 0, INT_MAX, &n) || !obj_float(w[i + 1], &wt))
                    bad = "a joint id outside 0 to 2147483647 or a weight that is not finite";
        } else if (w[0] == "usemtl") {
            auto found = d->slots.find(w.size() > 1 ? w[1] : std::string_view());
            slot = found == d->slots.end() ? 0 : found->second + 1;
        } else if (w[0] == "mtllib") {
            obj_read_libraries(w, dir, &d->mats, &d->slots);
        }
        if (bad) {
            *error = "line " + std::to_string(lineNo) + ": " + bad;
            return false;
        }
    }
    return true;
}

unsigned char colour_byte(float v) { return (unsigned char)std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255); }

}  // namespace

bool obj_read_model(const char *fileName, bool upload, Model *out, std::string *error) {
    std::string obj;
    if (!read_text(fileName, &obj)) {
        *error = "cannot read the file";
        return false;
    }
    return obj_read_model_text(obj, folder_of(fileName), upload, out, error);
}

bool obj_read_model_text(const std::string &obj, const std::string &dir, bool upload, Model *out, std::string *error) {
    ObjData d;
    if (!obj_parse(obj, dir, &d, error)) return false;
    const std::vector<ObjMaterial> &mats = d.mats;
    const std::map<int, std::vector<ObjCorner>> &groups = d.groups;
    if (d.corners == 0) {
        *error = "the OBJ has no faces";
        return false;
    }

    Model model = {};
    model.transform = MatrixIdentity();
    model.meshCount = (int)groups.size();
    model.meshes = (Mesh *)calloc(groups.size(), sizeof(Mesh));
    model.meshMaterial = (int *)calloc(groups.size(), sizeof(int));
    model.materialCount = (int)mats.size() + 1;
    model.materials = (Material *)calloc(mats.size() + 1, sizeof(Material));
    if (!model.meshes || !model.meshMaterial || !model.materials) {
        model.meshCount = model.materialCount = 0;
        UnloadModel(model);
        *error = "out of memory";
        return false;
    }
    int mi = 0;
    for (const auto &g : groups) {
        Mesh &m = model.meshes[mi];
        model.meshMaterial[mi++] = g.first;
        int n = (int)g.second.size();
        m.vertexCount = n;
        m.triangleCount = n / 3;
        m.vertices = (float *)calloc((size_t)n * 3, sizeof(float));
        m.texcoords = (float *)calloc((size_t)n * 2, sizeof(float));
        m.normals = (float *)calloc((size_t)n * 3, sizeof(float));
        if (!m.vertices || !m.texcoords || !m.normals) {
            UnloadModel(model);
            *error = "out of memory";
            return false;
        }
        // Every index was checked against the arrays when its face was read.
        for (int i = 0; i < n; i++) {
            const ObjCorner &c = g.second[(size_t)i];
            for (int k = 0; k < 3; k++) m.vertices[i * 3 + k] = d.v[(size_t)c.v * 3 + k];
            if (c.vn >= 0)
                for (int k = 0; k < 3; k++) m.normals[i * 3 + k] = d.vn[(size_t)c.vn * 3 + k];
            if (c.vt >= 0) {
                // OBJ puts v = 0 at the bottom of the picture, textures here at the top.
                m.texcoords[i * 2] = d.vt[(size_t)c.vt * 2];
                m.texcoords[i * 2 + 1] = 1.0f - d.vt[(size_t)c.vt * 2 + 1];
            }
        }
    }
    model.materials[0] = LoadMaterialDefault();
    std::map<std::string, Texture2D> loaded;
    for (size_t i = 0; i < mats.size(); i++) {
        Material &mat = model.materials[i + 1];
        mat = LoadMaterialDefault();
        const ObjMaterial &src = mats[i];
        mat.maps[MATERIAL_MAP_DIFFUSE].color = {colour_byte(src.diffuse[0]), colour_byte(src.diffuse[1]),
                                                colour_byte(src.diffuse[2]), colour_byte(src.dissolve)};
        mat.maps[MATERIAL_MAP_SPECULAR].color = {colour_byte(src.specular[0]), colour_byte(src.specular[1]),
                                                 colour_byte(src.specular[2]), 255};
        const std::string &tex = src.texture;
        if (tex.empty() || dir.empty()) continue;
        if (!model_path_is_safe(tex)) {
            TraceLog(LOG_WARNING, "MODEL: texture %s leaves the model's folder; ignored", tex.c_str());
            continue;
        }
        auto found = loaded.find(tex);
        if (found == loaded.end()) {
            Image image = LoadImage((dir + "/" + tex).c_str());
            Texture2D t = {};
            if (image.data && upload) t = LoadTextureFromImage(image);
            UnloadImage(image);
            found = loaded.emplace(tex, t).first;
        }
        if (found->second.id) mat.maps[MATERIAL_MAP_DIFFUSE].texture = found->second;
    }
    if (upload)
        for (int i = 0; i < model.meshCount; i++) UploadMesh(&model.meshes[i], false);
    *out = model;
    return true;
}
