// rmodels.cpp - 3D shapes through the render batch, ray and box collision, meshes, materials
// and models. Model files are read in rmodels_gltf.cpp and rmodels_obj.cpp, animations played
// in rmodels_anim.cpp.
#include "raylib.h"
#include "rlgl.h"
#include "raymath.h"
#include "gfx_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxMaterialMaps = 12;
constexpr int kMeshVertexBuffers = 9;

void vertex(Vector3 v) { rlVertex3f(v.x, v.y, v.z); }

}  // namespace

//----------------------------------------------------------------------------------------------
// 3D shapes (inside BeginMode3D). Vertex counts: line 2, circle 72 (lines), triangle 3, cube 36
// (triangles), cube wires 24 (lines), sphere (rings + 2) x slices x 6 (triangles), cylinder
// sides x 6 plus sides x 3 per closed end (triangles), plane 4 (quads), grid (slices + 1) x 4.

void DrawLine3D(Vector3 startPos, Vector3 endPos, Color color) {
    rlBegin(RL_LINES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    vertex(startPos);
    vertex(endPos);
    rlEnd();
}

// A circle in the XY plane turned by rotationAngle degrees around rotationAxis, then moved to
// center.
void DrawCircle3D(Vector3 center, float radius, Vector3 rotationAxis, float rotationAngle, Color color) {
    rlPushMatrix();
    rlTranslatef(center.x, center.y, center.z);
    rlRotatef(rotationAngle, rotationAxis.x, rotationAxis.y, rotationAxis.z);
    rlBegin(RL_LINES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    for (int i = 0; i < 360; i += 10) {
        rlVertex3f(std::sin(DEG2RAD * i) * radius, std::cos(DEG2RAD * i) * radius, 0);
        rlVertex3f(std::sin(DEG2RAD * (i + 10)) * radius, std::cos(DEG2RAD * (i + 10)) * radius, 0);
    }
    rlEnd();
    rlPopMatrix();
}

void DrawTriangle3D(Vector3 v1, Vector3 v2, Vector3 v3, Color color) {
    rlBegin(RL_TRIANGLES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    vertex(v1);
    vertex(v2);
    vertex(v3);
    rlEnd();
}

// An axis-aligned box centred on position, faces wound counter-clockwise seen from outside.
void DrawCube(Vector3 position, float width, float height, float length, Color color) {
    float x = position.x, y = position.y, z = position.z;
    float w = width / 2, h = height / 2, l = length / 2;
    // Corners: bit 0 = +x, bit 1 = +y, bit 2 = +z.
    Vector3 c[8];
    for (int i = 0; i < 8; i++) c[i] = {x + ((i & 1) ? w : -w), y + ((i & 2) ? h : -h), z + ((i & 4) ? l : -l)};
    static const int faces[6][4] = {
        {4, 5, 7, 6},  // front (+z)
        {1, 0, 2, 3},  // back (-z)
        {2, 6, 7, 3},  // top (+y)
        {0, 1, 5, 4},  // bottom (-y)
        {5, 1, 3, 7},  // right (+x)
        {0, 4, 6, 2},  // left (-x)
    };
    rlCheckRenderBatchLimit(36);
    rlBegin(RL_TRIANGLES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    for (const auto &f : faces) {
        vertex(c[f[0]]); vertex(c[f[1]]); vertex(c[f[2]]);
        vertex(c[f[0]]); vertex(c[f[2]]); vertex(c[f[3]]);
    }
    rlEnd();
}

void DrawCubeV(Vector3 position, Vector3 size, Color color) { DrawCube(position, size.x, size.y, size.z, color); }

void DrawCubeWires(Vector3 position, float width, float height, float length, Color color) {
    float x = position.x, y = position.y, z = position.z;
    float w = width / 2, h = height / 2, l = length / 2;
    Vector3 c[8];
    for (int i = 0; i < 8; i++) c[i] = {x + ((i & 1) ? w : -w), y + ((i & 2) ? h : -h), z + ((i & 4) ? l : -l)};
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    rlCheckRenderBatchLimit(24);
    rlBegin(RL_LINES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    for (const auto &e : edges) {
        vertex(c[e[0]]);
        vertex(c[e[1]]);
    }
    rlEnd();
}

void DrawSphere(Vector3 centerPos, float radius, Color color) { DrawSphereEx(centerPos, radius, 16, 16, color); }

// A UV sphere of rings + 2 bands by slices, as two triangles per cell.
void DrawSphereEx(Vector3 centerPos, float radius, int rings, int slices, Color color) {
    if (rings < 1 || slices < 3 || radius <= 0) return;
    int bands = rings + 2;
    rlCheckRenderBatchLimit(bands * slices * 6);
    rlPushMatrix();
    rlTranslatef(centerPos.x, centerPos.y, centerPos.z);
    rlScalef(radius, radius, radius);
    rlBegin(RL_TRIANGLES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    auto point = [&](int band, int slice) {
        float lat = PI * (float)band / (float)bands - PI / 2;  // -90 .. 90 degrees
        float lon = 2 * PI * (float)slice / (float)slices;
        return Vector3{std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
    };
    for (int b = 0; b < bands; b++) {
        for (int s = 0; s < slices; s++) {
            Vector3 p00 = point(b, s), p01 = point(b, s + 1), p10 = point(b + 1, s), p11 = point(b + 1, s + 1);
            vertex(p00); vertex(p01); vertex(p11);
            vertex(p00); vertex(p11); vertex(p10);
        }
    }
    rlEnd();
    rlPopMatrix();
}

// A cylinder or cone between two points; an end with radius 0 is a point, others are closed.
void DrawCylinderEx(Vector3 startPos, Vector3 endPos, float startRadius, float endRadius, int sides, Color color) {
    if (sides < 3) sides = 3;
    Vector3 dir = Vector3Subtract(endPos, startPos);
    if (Vector3Length(dir) <= 0) return;
    // Two unit vectors perpendicular to the axis and to each other.
    Vector3 axis = Vector3Normalize(dir);
    Vector3 helper = std::fabs(axis.x) < 0.9f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    Vector3 b1 = Vector3Normalize(Vector3CrossProduct(axis, helper));
    Vector3 b2 = Vector3CrossProduct(axis, b1);
    int perSide = 6 + (startRadius > 0 ? 3 : 0) + (endRadius > 0 ? 3 : 0);
    rlCheckRenderBatchLimit(sides * perSide);
    rlBegin(RL_TRIANGLES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    float step = 2 * PI / (float)sides;
    for (int i = 0; i < sides; i++) {
        float a0 = step * i, a1 = step * (i + 1);
        Vector3 r0 = Vector3Add(Vector3Scale(b1, std::cos(a0)), Vector3Scale(b2, std::sin(a0)));
        Vector3 r1 = Vector3Add(Vector3Scale(b1, std::cos(a1)), Vector3Scale(b2, std::sin(a1)));
        Vector3 s0 = Vector3Add(startPos, Vector3Scale(r0, startRadius)), s1 = Vector3Add(startPos, Vector3Scale(r1, startRadius));
        Vector3 e0 = Vector3Add(endPos, Vector3Scale(r0, endRadius)), e1 = Vector3Add(endPos, Vector3Scale(r1, endRadius));
        // b1, b2, axis is right-handed, so growing angles turn counter-clockwise seen from
        // the end: the side (s0, s1, e1, e0) faces outwards.
        vertex(s0); vertex(s1); vertex(e1);
        vertex(s0); vertex(e1); vertex(e0);
        if (startRadius > 0) { vertex(startPos); vertex(s1); vertex(s0); }
        if (endRadius > 0) { vertex(endPos); vertex(e0); vertex(e1); }
    }
    rlEnd();
}

// A flat quad in the XZ plane facing up.
void DrawPlane(Vector3 centerPos, Vector2 size, Color color) {
    float x = centerPos.x, y = centerPos.y, z = centerPos.z, w = size.x / 2, l = size.y / 2;
    rlBegin(RL_QUADS);
    rlColor4ub(color.r, color.g, color.b, color.a);
    rlNormal3f(0, 1, 0);
    rlVertex3f(x - w, y, z - l);
    rlVertex3f(x - w, y, z + l);
    rlVertex3f(x + w, y, z + l);
    rlVertex3f(x + w, y, z - l);
    rlEnd();
}

void DrawRay(Ray ray, Color color) {
    DrawLine3D(ray.position, Vector3Add(ray.position, Vector3Scale(ray.direction, 10000)), color);
}

// Lines on the XZ plane around the origin, slices cells wide, the centre lines darker.
void DrawGrid(int slices, float spacing) {
    int half = slices / 2;
    rlCheckRenderBatchLimit((slices + 2) * 4);
    rlBegin(RL_LINES);
    for (int i = -half; i <= half; i++) {
        if (i == 0) rlColor3f(0.5f, 0.5f, 0.5f);
        else rlColor3f(0.75f, 0.75f, 0.75f);
        rlVertex3f((float)i * spacing, 0, (float)-half * spacing);
        rlVertex3f((float)i * spacing, 0, (float)half * spacing);
        rlVertex3f((float)-half * spacing, 0, (float)i * spacing);
        rlVertex3f((float)half * spacing, 0, (float)i * spacing);
    }
    rlEnd();
}

void DrawBoundingBox(BoundingBox box, Color color) {
    Vector3 size = Vector3Subtract(box.max, box.min);
    Vector3 center = Vector3Add(box.min, Vector3Scale(size, 0.5f));
    DrawCubeWires(center, size.x, size.y, size.z, color);
}

//----------------------------------------------------------------------------------------------
// Collision

bool CheckCollisionBoxes(BoundingBox a, BoundingBox b) {
    return a.max.x >= b.min.x && a.min.x <= b.max.x && a.max.y >= b.min.y && a.min.y <= b.max.y && a.max.z >= b.min.z &&
           a.min.z <= b.max.z;
}

bool CheckCollisionBoxSphere(BoundingBox box, Vector3 center, float radius) {
    float d = 0;
    const float c[3] = {center.x, center.y, center.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 3; i++) {
        if (c[i] < lo[i]) d += (c[i] - lo[i]) * (c[i] - lo[i]);
        else if (c[i] > hi[i]) d += (c[i] - hi[i]) * (c[i] - hi[i]);
    }
    return d <= radius * radius;
}

RayCollision GetRayCollisionSphere(Ray ray, Vector3 center, float radius) {
    RayCollision col = {};
    Vector3 rel = Vector3Subtract(center, ray.position);
    float along = Vector3DotProduct(rel, ray.direction);
    float dist2 = Vector3DotProduct(rel, rel);
    float d = radius * radius - (dist2 - along * along);
    if (d < 0) return col;
    col.hit = true;
    float root = std::sqrt(d);
    // From inside the sphere the hit is where the ray leaves it.
    col.distance = dist2 < radius * radius ? along + root : along - root;
    if (col.distance < 0) return RayCollision{};
    col.point = Vector3Add(ray.position, Vector3Scale(ray.direction, col.distance));
    col.normal = Vector3Normalize(Vector3Subtract(col.point, center));
    if (dist2 < radius * radius) col.normal = Vector3Negate(col.normal);
    return col;
}

// Slab test; from inside the box the hit is where the ray leaves it, with the normal of that
// face turned inwards.
RayCollision GetRayCollisionBox(Ray ray, BoundingBox box) {
    RayCollision col = {};
    const float o[3] = {ray.position.x, ray.position.y, ray.position.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
    float tmin = -INFINITY, tmax = INFINITY;
    int enterAxis = -1, exitAxis = -1;
    float enterSign = 0, exitSign = 0;
    for (int i = 0; i < 3; i++) {
        if (d[i] == 0) {
            if (o[i] < lo[i] || o[i] > hi[i]) return col;
            continue;
        }
        float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
        float s1 = -1, s2 = 1;
        if (t1 > t2) { std::swap(t1, t2); std::swap(s1, s2); }
        if (t1 > tmin) { tmin = t1; enterAxis = i; enterSign = s1; }
        if (t2 < tmax) { tmax = t2; exitAxis = i; exitSign = s2; }
    }
    if (tmax < 0 || tmin > tmax) return col;
    bool inside = tmin < 0;
    float t = inside ? tmax : tmin;
    int axis = inside ? exitAxis : enterAxis;
    float sign = inside ? -exitSign : enterSign;
    col.hit = true;
    col.distance = t;
    col.point = Vector3Add(ray.position, Vector3Scale(ray.direction, t));
    float n[3] = {0, 0, 0};
    if (axis >= 0) n[axis] = sign;
    col.normal = {n[0], n[1], n[2]};
    return col;
}

// Moller-Trumbore; both windings hit. No hit for a ray in the triangle's plane or for a hit
// at or behind the ray's origin.
RayCollision GetRayCollisionTriangle(Ray ray, Vector3 p1, Vector3 p2, Vector3 p3) {
    RayCollision col = {};
    Vector3 e1 = Vector3Subtract(p2, p1), e2 = Vector3Subtract(p3, p1);
    Vector3 p = Vector3CrossProduct(ray.direction, e2);
    float det = Vector3DotProduct(e1, p);
    if (det > -EPSILON && det < EPSILON) return col;
    float inv = 1.0f / det;
    Vector3 tv = Vector3Subtract(ray.position, p1);
    float u = Vector3DotProduct(tv, p) * inv;
    if (u < 0 || u > 1) return col;
    Vector3 q = Vector3CrossProduct(tv, e1);
    float v = Vector3DotProduct(ray.direction, q) * inv;
    if (v < 0 || u + v > 1) return col;
    float t = Vector3DotProduct(e2, q) * inv;
    if (t <= EPSILON) return col;
    col.hit = true;
    col.distance = t;
    col.normal = Vector3Normalize(Vector3CrossProduct(e1, e2));
    col.point = Vector3Add(ray.position, Vector3Scale(ray.direction, t));
    return col;
}

RayCollision GetRayCollisionQuad(Ray ray, Vector3 p1, Vector3 p2, Vector3 p3, Vector3 p4) {
    RayCollision col = GetRayCollisionTriangle(ray, p1, p2, p4);
    if (!col.hit) col = GetRayCollisionTriangle(ray, p2, p3, p4);
    return col;
}

//----------------------------------------------------------------------------------------------
// Meshes, materials and models

BoundingBox GetMeshBoundingBox(Mesh mesh) {
    BoundingBox box = {{0, 0, 0}, {0, 0, 0}};
    if (!mesh.vertices || mesh.vertexCount <= 0) return box;
    box.min = box.max = {mesh.vertices[0], mesh.vertices[1], mesh.vertices[2]};
    for (int i = 1; i < mesh.vertexCount; i++) {
        Vector3 v = {mesh.vertices[i * 3], mesh.vertices[i * 3 + 1], mesh.vertices[i * 3 + 2]};
        box.min = {std::fmin(box.min.x, v.x), std::fmin(box.min.y, v.y), std::fmin(box.min.z, v.z)};
        box.max = {std::fmax(box.max.x, v.x), std::fmax(box.max.y, v.y), std::fmax(box.max.z, v.z)};
    }
    return box;
}

// The box around every mesh vertex after the model's transform.
BoundingBox GetModelBoundingBox(Model model) {
    BoundingBox box = {{0, 0, 0}, {0, 0, 0}};
    bool first = true;
    for (int m = 0; m < model.meshCount; m++) {
        const Mesh &mesh = model.meshes[m];
        if (!mesh.vertices) continue;
        for (int i = 0; i < mesh.vertexCount; i++) {
            Vector3 v = Vector3Transform({mesh.vertices[i * 3], mesh.vertices[i * 3 + 1], mesh.vertices[i * 3 + 2]}, model.transform);
            if (first) {
                box.min = box.max = v;
                first = false;
            }
            box.min = {std::fmin(box.min.x, v.x), std::fmin(box.min.y, v.y), std::fmin(box.min.z, v.z)};
            box.max = {std::fmax(box.max.x, v.x), std::fmax(box.max.y, v.y), std::fmax(box.max.z, v.z)};
        }
    }
    return box;
}

// The default material: the default shader and a white albedo map on the default texture.
Material LoadMaterialDefault(void) {
    Material m = {};
    m.maps = (MaterialMap *)calloc(kMaxMaterialMaps, sizeof(MaterialMap));
    m.shader.id = rlGetShaderIdDefault();
    m.shader.locs = rlGetShaderLocsDefault();
    m.maps[MATERIAL_MAP_DIFFUSE].texture = {rlGetTextureIdDefault(), 1, 1, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    m.maps[MATERIAL_MAP_DIFFUSE].color = WHITE;
    m.maps[MATERIAL_MAP_SPECULAR].color = WHITE;
    return m;
}

bool IsMaterialValid(Material material) {
    return material.maps != nullptr && material.shader.id > 0 && material.shader.locs != nullptr;
}

// Frees the map table and a non-default shader; textures belong to their loader.
void UnloadMaterial(Material material) {
    if (material.shader.id != rlGetShaderIdDefault()) UnloadShader(material.shader);
    free(material.maps);
}

void SetMaterialTexture(Material *material, int mapType, Texture2D texture) {
    if (!material || !material->maps || mapType < 0 || mapType >= kMaxMaterialMaps) return;
    material->maps[mapType].texture = texture;
}

void SetModelMeshMaterial(Model *model, int meshId, int materialId) {
    if (!model || meshId < 0 || meshId >= model->meshCount || materialId < 0 || materialId >= model->materialCount) {
        TraceLog(LOG_WARNING, "MESH: mesh or material id out of range");
        return;
    }
    model->meshMaterial[meshId] = materialId;
}

bool IsModelValid(Model model) { return model.meshes != nullptr && model.meshCount > 0 && model.materials != nullptr; }

// A model of one mesh (which the model now owns) with the default material.
Model LoadModelFromMesh(Mesh mesh) {
    Model m = {};
    m.transform = MatrixIdentity();
    m.meshCount = 1;
    m.meshes = (Mesh *)calloc(1, sizeof(Mesh));
    m.meshes[0] = mesh;
    m.materialCount = 1;
    m.materials = (Material *)calloc(1, sizeof(Material));
    m.materials[0] = LoadMaterialDefault();
    m.meshMaterial = (int *)calloc(1, sizeof(int));
    return m;
}

// Frees the meshes (GPU buffers and arrays), the material map tables and the bone data.
// Textures and shaders of the materials may be shared, so they stay.
void UnloadModel(Model model) {
    for (int i = 0; i < model.meshCount; i++) UnloadMesh(model.meshes[i]);
    for (int i = 0; i < model.materialCount; i++) free(model.materials[i].maps);
    free(model.meshes);
    free(model.materials);
    free(model.meshMaterial);
    free(model.bones);
    free(model.bindPose);
}

void DrawModelEx(Model model, Vector3 position, Vector3 rotationAxis, float rotationAngle, Vector3 scale, Color tint) {
    Matrix s = MatrixScale(scale.x, scale.y, scale.z);
    Matrix r = MatrixRotate(rotationAxis, rotationAngle * DEG2RAD);
    Matrix t = MatrixTranslate(position.x, position.y, position.z);
    Matrix transform = MatrixMultiply(model.transform, MatrixMultiply(MatrixMultiply(s, r), t));
    for (int i = 0; i < model.meshCount; i++) {
        int mi = model.meshMaterial ? model.meshMaterial[i] : 0;
        if (mi < 0 || mi >= model.materialCount || !model.materials[mi].maps) continue;
        MaterialMap &map = model.materials[mi].maps[MATERIAL_MAP_DIFFUSE];
        Color keep = map.color;
        map.color = {(unsigned char)(keep.r * tint.r / 255), (unsigned char)(keep.g * tint.g / 255),
                     (unsigned char)(keep.b * tint.b / 255), (unsigned char)(keep.a * tint.a / 255)};
        DrawMesh(model.meshes[i], model.materials[mi], transform);
        map.color = keep;
    }
}

void DrawModel(Model model, Vector3 position, float scale, Color tint) {
    DrawModelEx(model, position, {0, 1, 0}, 0, {scale, scale, scale}, tint);
}

// Vertex buffers of a mesh: 0 positions, 1 texture coordinates, 2 normals, 3 colours,
// 4 tangents, 5 second texture coordinates, 6 indices (32-bit), 7 bone ids (4 bytes a vertex),
// 8 bone weights (4 floats a vertex). Missing arrays get constant attributes (normal and colour
// white, tangent, second coordinates and bone data zero).
void UploadMesh(Mesh *mesh, bool dynamic) {
    if (!mesh || mesh->vertexCount <= 0 || !mesh->vertices) return;
    if (mesh->vaoId > 0) {
        TraceLog(LOG_WARNING, "MESH: [VAO %u] already uploaded", mesh->vaoId);
        return;
    }
    mesh->vboId = (unsigned int *)calloc(kMeshVertexBuffers, sizeof(unsigned int));
    mesh->vaoId = rlLoadVertexArray();
    rlEnableVertexArray(mesh->vaoId);
    int n = mesh->vertexCount;
    const float *pos = mesh->animVertices ? mesh->animVertices : mesh->vertices;
    mesh->vboId[0] = rlLoadVertexBuffer(pos, n * 3 * (int)sizeof(float), dynamic);
    rlSetVertexAttribute(0, 3, RL_FLOAT, false, 0, 0);
    rlEnableVertexAttribute(0);
    if (mesh->texcoords) {
        mesh->vboId[1] = rlLoadVertexBuffer(mesh->texcoords, n * 2 * (int)sizeof(float), dynamic);
        rlSetVertexAttribute(1, 2, RL_FLOAT, false, 0, 0);
        rlEnableVertexAttribute(1);
    } else {
        const float zero[2] = {0, 0};
        rlSetVertexAttributeDefault(1, zero, RL_SHADER_UNIFORM_VEC2, 2);
        rlDisableVertexAttribute(1);
    }
    const float *normals = mesh->animNormals ? mesh->animNormals : mesh->normals;
    if (normals) {
        mesh->vboId[2] = rlLoadVertexBuffer(normals, n * 3 * (int)sizeof(float), dynamic);
        rlSetVertexAttribute(2, 3, RL_FLOAT, false, 0, 0);
        rlEnableVertexAttribute(2);
    } else {
        const float one[3] = {1, 1, 1};
        rlSetVertexAttributeDefault(2, one, RL_SHADER_UNIFORM_VEC3, 3);
        rlDisableVertexAttribute(2);
    }
    if (mesh->colors) {
        mesh->vboId[3] = rlLoadVertexBuffer(mesh->colors, n * 4, dynamic);
        rlSetVertexAttribute(3, 4, RL_UNSIGNED_BYTE, true, 0, 0);
        rlEnableVertexAttribute(3);
    } else {
        const float white[4] = {1, 1, 1, 1};
        rlSetVertexAttributeDefault(3, white, RL_SHADER_UNIFORM_VEC4, 4);
        rlDisableVertexAttribute(3);
    }
    if (mesh->tangents) {
        mesh->vboId[4] = rlLoadVertexBuffer(mesh->tangents, n * 4 * (int)sizeof(float), dynamic);
        rlSetVertexAttribute(4, 4, RL_FLOAT, false, 0, 0);
        rlEnableVertexAttribute(4);
    } else {
        const float zero[4] = {0, 0, 0, 0};
        rlSetVertexAttributeDefault(4, zero, RL_SHADER_UNIFORM_VEC4, 4);
        rlDisableVertexAttribute(4);
    }
    if (mesh->texcoords2) {
        mesh->vboId[5] = rlLoadVertexBuffer(mesh->texcoords2, n * 2 * (int)sizeof(float), dynamic);
        rlSetVertexAttribute(5, 2, RL_FLOAT, false, 0, 0);
        rlEnableVertexAttribute(5);
    } else {
        const float zero[2] = {0, 0};
        rlSetVertexAttributeDefault(5, zero, RL_SHADER_UNIFORM_VEC2, 2);
        rlDisableVertexAttribute(5);
    }
    if (mesh->boneIds && mesh->boneWeights) {
        mesh->vboId[7] = rlLoadVertexBuffer(mesh->boneIds, n * 4, dynamic);
        rlSetVertexAttribute(7, 4, RL_UNSIGNED_BYTE, false, 0, 0);
        rlEnableVertexAttribute(7);
        mesh->vboId[8] = rlLoadVertexBuffer(mesh->boneWeights, n * 4 * (int)sizeof(float), dynamic);
        rlSetVertexAttribute(8, 4, RL_FLOAT, false, 0, 0);
        rlEnableVertexAttribute(8);
    } else {
        const float zero[4] = {0, 0, 0, 0};
        rlSetVertexAttributeDefault(7, zero, RL_SHADER_UNIFORM_VEC4, 4);
        rlDisableVertexAttribute(7);
        rlSetVertexAttributeDefault(8, zero, RL_SHADER_UNIFORM_VEC4, 4);
        rlDisableVertexAttribute(8);
    }
    if (mesh->indices) {
        mesh->vboId[6] = rlLoadVertexBufferElement(mesh->indices, mesh->triangleCount * 3 * (int)sizeof(unsigned int), dynamic);
    }
    rlDisableVertexArray();
}

// Replaces part of one vertex buffer (index as in UploadMesh; the index buffer is not one).
void UpdateMeshBuffer(Mesh mesh, int index, const void *data, int dataSize, int offset) {
    if (!mesh.vboId || index < 0 || index >= kMeshVertexBuffers || index == 6 || mesh.vboId[index] == 0) return;
    rlUpdateVertexBuffer(mesh.vboId[index], data, dataSize, offset);
}

// Frees the GPU buffers and every CPU array of the mesh (allocated with MemAlloc).
void UnloadMesh(Mesh mesh) {
    if (mesh.vaoId) rlUnloadVertexArray(mesh.vaoId);
    if (mesh.vboId) {
        for (int i = 0; i < kMeshVertexBuffers; i++)
            if (mesh.vboId[i]) rlUnloadVertexBuffer(mesh.vboId[i]);
    }
    free(mesh.vboId);
    free(mesh.vertices);
    free(mesh.texcoords);
    free(mesh.texcoords2);
    free(mesh.normals);
    free(mesh.tangents);
    free(mesh.colors);
    free(mesh.indices);
    free(mesh.animVertices);
    free(mesh.animNormals);
    free(mesh.boneIds);
    free(mesh.boneWeights);
    free(mesh.boneMatrices);
}

// Draws an uploaded mesh at once with the material's shader, maps and colours, after drawing
// what the batch holds. The shader gets the view, projection, model, normal and MVP matrices
// at their registered locations, and each map's texture on the unit of its slot.
void DrawMesh(Mesh mesh, Material material, Matrix transform) {
    if (mesh.vaoId == 0 || !material.maps || material.shader.id == 0 || !material.shader.locs) return;
    rlDrawRenderBatchActive();
    const int *locs = material.shader.locs;
    rlEnableShader(material.shader.id);
    if (locs[SHADER_LOC_COLOR_DIFFUSE] != -1) {
        Color c = material.maps[MATERIAL_MAP_DIFFUSE].color;
        float v[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
        rlSetUniform(locs[SHADER_LOC_COLOR_DIFFUSE], v, RL_SHADER_UNIFORM_VEC4, 1);
    }
    if (locs[SHADER_LOC_COLOR_SPECULAR] != -1) {
        Color c = material.maps[MATERIAL_MAP_SPECULAR].color;
        float v[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
        rlSetUniform(locs[SHADER_LOC_COLOR_SPECULAR], v, RL_SHADER_UNIFORM_VEC4, 1);
    }
    Matrix view = rlGetMatrixModelview();
    Matrix proj = rlGetMatrixProjection();
    if (locs[SHADER_LOC_MATRIX_VIEW] != -1) rlSetUniformMatrix(locs[SHADER_LOC_MATRIX_VIEW], view);
    if (locs[SHADER_LOC_MATRIX_PROJECTION] != -1) rlSetUniformMatrix(locs[SHADER_LOC_MATRIX_PROJECTION], proj);
    Matrix model = MatrixMultiply(transform, rlGetMatrixTransform());
    if (locs[SHADER_LOC_MATRIX_MODEL] != -1) rlSetUniformMatrix(locs[SHADER_LOC_MATRIX_MODEL], model);
    if (locs[SHADER_LOC_MATRIX_NORMAL] != -1) rlSetUniformMatrix(locs[SHADER_LOC_MATRIX_NORMAL], MatrixTranspose(MatrixInvert(model)));
    for (int i = 0; i < kMaxMaterialMaps; i++) {
        if (material.maps[i].texture.id == 0) continue;
        rlActiveTextureSlot(i);
        rlEnableTexture(material.maps[i].texture.id);
        if (SHADER_LOC_MAP_DIFFUSE + i < RL_MAX_SHADER_LOCATIONS && locs[SHADER_LOC_MAP_DIFFUSE + i] != -1)
            rlSetUniform(locs[SHADER_LOC_MAP_DIFFUSE + i], &i, RL_SHADER_UNIFORM_INT, 1);
    }
    // Skinning on the GPU: the bone matrices UpdateModelAnimationBones left in the mesh.
    if (mesh.boneMatrices && mesh.boneCount > 0 && locs[SHADER_LOC_BONE_MATRICES] != -1)
        rlSetUniformMatrices(locs[SHADER_LOC_BONE_MATRICES], mesh.boneMatrices, mesh.boneCount);
    Matrix mvp = MatrixMultiply(MatrixMultiply(model, view), proj);
    if (locs[SHADER_LOC_MATRIX_MVP] != -1) rlSetUniformMatrix(locs[SHADER_LOC_MATRIX_MVP], mvp);
    rlEnableVertexArray(mesh.vaoId);
    int count = mesh.indices ? mesh.triangleCount * 3 : mesh.vertexCount;
    if (mesh.indices) rlDrawVertexArrayElements(0, count, nullptr);
    else rlDrawVertexArray(0, count);
    gfx_record_mesh_draw(count, material.maps[MATERIAL_MAP_DIFFUSE].texture.id, material.shader.id, mvp);
    for (int i = 0; i < kMaxMaterialMaps; i++) {
        if (material.maps[i].texture.id == 0) continue;
        rlActiveTextureSlot(i);
        rlDisableTexture();
    }
    rlActiveTextureSlot(0);
    rlDisableVertexArray();
    rlDisableShader();
}
