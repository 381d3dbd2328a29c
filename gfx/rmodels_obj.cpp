// rmodels_obj.cpp - Wavefront OBJ models through tinyobjloader: one mesh per material used by
// the file, triangles unindexed, diffuse colour and texture from the material library. The
// library and texture files are opened here, beside the model, never outside its folder.
#include "models_internal.h"
#include "raylib.h"
#include "raymath.h"

#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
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

// The material libraries the OBJ names ("mtllib a.mtl b.mtl"), joined; unsafe names are left
// out with a warning.
std::string material_text(const std::string &obj, const std::string &dir) {
    std::string all;
    std::istringstream lines(obj);
    std::string line;
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 7, "mtllib ") != 0) continue;
        std::istringstream names(line.substr(start + 7));
        std::string name;
        while (names >> name) {
            std::string text;
            if (!model_path_is_safe(name)) {
                TraceLog(LOG_WARNING, "MODEL: material library %s leaves the model's folder; ignored", name.c_str());
            } else if (read_text(dir + "/" + name, &text)) {
                all += text;
                all += "\n";
            } else {
                TraceLog(LOG_WARNING, "MODEL: cannot read material library %s", name.c_str());
            }
        }
    }
    return all;
}

unsigned char colour_byte(float v) { return (unsigned char)std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255); }

}  // namespace

bool obj_read_model(const char *fileName, bool upload, Model *out, std::string *error) {
    std::string obj;
    if (!read_text(fileName, &obj)) {
        *error = "cannot read the file";
        return false;
    }
    std::string dir = folder_of(fileName);
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    std::string mtl = material_text(obj, dir);
    if (!reader.ParseFromString(obj, mtl, config)) {
        *error = reader.Error().empty() ? "the OBJ does not parse" : reader.Error();
        return false;
    }
    const tinyobj::attrib_t &at = reader.GetAttrib();
    const auto &shapes = reader.GetShapes();
    // Without a library tinyobjloader still makes one blank material; faces naming a material
    // then get the default one instead.
    static const std::vector<tinyobj::material_t> kNoMaterials;
    const auto &mats = mtl.empty() ? kNoMaterials : reader.GetMaterials();

    // Corners grouped by material: slot 0 is the default material, OBJ material i is slot i + 1.
    std::map<int, std::vector<tinyobj::index_t>> groups;
    for (const auto &shape : shapes) {
        const auto &mesh = shape.mesh;
        size_t corner = 0;
        for (size_t f = 0; f < mesh.num_face_vertices.size(); f++) {
            size_t n = mesh.num_face_vertices[f];
            if (corner + n > mesh.indices.size()) break;
            int mat = f < mesh.material_ids.size() ? mesh.material_ids[f] : -1;
            if (mat < -1 || mat >= (int)mats.size()) mat = -1;
            if (n == 3) {
                auto &g = groups[mat + 1];
                g.insert(g.end(), mesh.indices.begin() + (long)corner, mesh.indices.begin() + (long)(corner + 3));
            }
            corner += n;
        }
    }
    long long total = 0;
    for (const auto &g : groups) total += (long long)g.second.size();
    if (total == 0) {
        *error = "the OBJ has no faces";
        return false;
    }
    if (total > model_vertex_limit()) {
        *error = "the model has too many vertices";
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
        for (int i = 0; i < n; i++) {
            const tinyobj::index_t &ix = g.second[(size_t)i];
            // tinyobjloader has resolved negative (relative) indices; anything out of range is
            // left at zero.
            if (ix.vertex_index >= 0 && (size_t)ix.vertex_index * 3 + 2 < at.vertices.size())
                for (int c = 0; c < 3; c++) m.vertices[i * 3 + c] = at.vertices[(size_t)ix.vertex_index * 3 + c];
            if (ix.normal_index >= 0 && (size_t)ix.normal_index * 3 + 2 < at.normals.size())
                for (int c = 0; c < 3; c++) m.normals[i * 3 + c] = at.normals[(size_t)ix.normal_index * 3 + c];
            if (ix.texcoord_index >= 0 && (size_t)ix.texcoord_index * 2 + 1 < at.texcoords.size()) {
                // OBJ puts v = 0 at the bottom of the picture, textures here at the top.
                m.texcoords[i * 2] = at.texcoords[(size_t)ix.texcoord_index * 2];
                m.texcoords[i * 2 + 1] = 1.0f - at.texcoords[(size_t)ix.texcoord_index * 2 + 1];
            }
        }
    }
    model.materials[0] = LoadMaterialDefault();
    std::map<std::string, Texture2D> loaded;
    for (size_t i = 0; i < mats.size(); i++) {
        Material &mat = model.materials[i + 1];
        mat = LoadMaterialDefault();
        const tinyobj::material_t &src = mats[i];
        mat.maps[MATERIAL_MAP_DIFFUSE].color = {colour_byte(src.diffuse[0]), colour_byte(src.diffuse[1]),
                                                colour_byte(src.diffuse[2]), colour_byte(src.dissolve)};
        mat.maps[MATERIAL_MAP_SPECULAR].color = {colour_byte(src.specular[0]), colour_byte(src.specular[1]),
                                                 colour_byte(src.specular[2]), 255};
        const std::string &tex = src.diffuse_texname;
        if (tex.empty()) continue;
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
