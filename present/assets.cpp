// assets.cpp - The texture, model and font caches and the readers that route the graphics
// layer's file loads through the game pack file system.
#include "assets.h"

#include "clothing.h"
#include "console.h"
#include "startup.h"
#include "vfs.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TexEntry {
  char name[256];
  Texture2D texture;
  int ok;
};

struct ModelEntry {
  char name[256];  // empty: a forgotten slot, free for the next model
  Model model;
  BoundingBox bounds;
  int ok;
  ModelAnimation *anims;
  int animCount;
  int animsTried;
};

struct FontEntry {
  char file[64];
  int size;
  Font font;
  int ok;
};

TexEntry texs[ASSET_TEXTURES];
int ntexs = 0;
ModelEntry models[ASSET_MODELS];
int nmodels = 0;
FontEntry fonts[ASSET_FONTS];
int nfonts = 0;

const char *testGamedir = nullptr;

const char *gamedir() { return testGamedir ? testGamedir : engine_gamedir(); }

void copy_cut(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src); }

// ---- Reading through the pack ----

// Files inside the game folder come from the mounted pack when there is one (an exported or
// downloaded game has no folder on disk); everything else (the system's fonts, the layer's own
// files) is read from the disk, whatever the pack carries.
char *read_any(const char *fileName, size_t *len) {
  const char *dir = gamedir();
  size_t n = dir ? std::strlen(dir) : 0;
  bool inGame = n > 0 && std::strncmp(fileName, dir, n) == 0 && fileName[n] == '/';
  return inGame ? vfs_load(fileName, len) : vfs_load_disk(fileName, len);
}

unsigned char *read_data(const char *fileName, int *dataSize) {
  size_t len = 0;
  char *buf = read_any(fileName, &len);
  if (buf && len > (size_t)INT_MAX) {
    std::free(buf);
    return nullptr;
  }
  if (buf) *dataSize = (int)len;
  return (unsigned char *)buf;
}

char *read_text(const char *fileName) { return read_any(fileName, nullptr); }

// Installed on the first request: from then on every image, model, model neighbour (glTF
// buffers and images) and font the graphics layer loads goes through the pack file system.
void install_readers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetLoadFileDataCallback(read_data);
  SetLoadFileTextCallback(read_text);
}

void warn(const char *format, const char *name) {
  char text[512];
  snprintf(text, sizeof text, format, name);
  con_add(CON_WARN, text);
}

// Joins the game folder and a name with "%s/%s"; false when it does not fit (a cut path would
// name another file).
bool game_path(const char *name, char *out, size_t size) {
  int w = snprintf(out, size, "%s/%s", gamedir(), name);
  return w >= 0 && (size_t)w < size;
}

// A name with a scheme ("scheme://...") points at the network or at another platform's assets.
bool has_scheme(const char *name) {
  const char *p = name;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) p++;
  return p > name && std::strncmp(p, "://", 3) == 0;
}

// ---- Textures ----

void load_texture(TexEntry &e, const char *name) {
  if (std::strncmp(name, "vek:shirt:", 10) == 0 || std::strncmp(name, "vek:pants:", 10) == 0) {
    Image img = render_clothes_image(name);
    if (!img.data) return;  // no style number: a silent failure
    e.texture = LoadTextureFromImage(img);
    UnloadImage(img);
    // Clothing is rebuilt rarely and seen close up: no mipmaps.
    SetTextureFilter(e.texture, TEXTURE_FILTER_BILINEAR);
    e.ok = e.texture.id != 0;
    return;
  }
  if (std::strstr(name, "..") || std::strncmp(name, "http", 4) == 0 || has_scheme(name)) {
    warn("Image \"%s\": Vek loads images from your game folder, like images/coin.png", name);
    return;
  }
  char path[1400];
  if (game_path(name, path, sizeof path) && vfs_exists(path)) {
    Image img = LoadImage(path);
    if (img.data) {
      e.texture = LoadTextureFromImage(img);
      UnloadImage(img);
      GenTextureMipmaps(&e.texture);
      SetTextureFilter(e.texture, TEXTURE_FILTER_TRILINEAR);
      e.ok = e.texture.id != 0;
    }
  }
  if (!e.ok) warn("Image \"%s\" was not found in the game folder", name);
}

// ---- Models ----

bool has_obj_extension(const char *path) {
  size_t n = std::strlen(path);
  return n >= 4 && IsFileExtension(path, ".obj");
}

// The OBJ file as a model with one mesh, or a model without meshes.
Model load_obj(const char *path) {
  Model none = {};
  char *text = LoadFileText(path);
  if (!text) return none;
  AssetObjMesh obj;
  int ok = asset_obj_parse(text, std::strlen(text), &obj);
  UnloadFileText(text);
  if (!ok) return none;
  Mesh mesh = {};
  mesh.triangleCount = obj.triangles;
  mesh.vertexCount = obj.triangles * 3;
  // The layer's allocator, so that unloading the model frees the arrays.
  auto copy = [](const std::vector<float> &v) {
    float *a = (float *)MemAlloc((unsigned int)(v.size() * sizeof(float)));
    if (a) std::memcpy(a, v.data(), v.size() * sizeof(float));
    return a;
  };
  mesh.vertices = copy(obj.positions);
  mesh.normals = copy(obj.normals);
  mesh.texcoords = copy(obj.texcoords);
  if (!mesh.vertices || !mesh.normals || !mesh.texcoords) {
    MemFree(mesh.vertices), MemFree(mesh.normals), MemFree(mesh.texcoords);
    return none;
  }
  UploadMesh(&mesh, false);
  return LoadModelFromMesh(mesh);
}

void unload_model_entry(ModelEntry &e) {
  if (e.ok) UnloadModel(e.model);
  if (e.anims) UnloadModelAnimations(e.anims, e.animCount);
  e = ModelEntry{};
}

// The shared lookup behind the model requests: the entry's index, or -1.
int model_index(const char *name) {
  install_readers();
  if (!name || !*name) return -1;
  int free_slot = -1;
  for (int i = 0; i < nmodels; i++) {
    if (!models[i].name[0]) {
      if (free_slot < 0) free_slot = i;
    } else if (std::strcmp(models[i].name, name) == 0) {
      return models[i].ok ? i : -1;
    }
  }
  // A slot that asset_model_forget emptied is taken before the table grows: the studio forgets
  // a model each time the modeler saves one, and the table must not fill up with them.
  int i = free_slot;
  if (i < 0) {
    if (nmodels >= ASSET_MODELS) return -1;
    i = nmodels++;
  }
  ModelEntry &e = models[i];
  e = ModelEntry{};
  copy_cut(e.name, sizeof e.name, name);
  char path[1400];
  if (!std::strstr(name, "..") && game_path(name, path, sizeof path) && vfs_exists(path)) {
    Model m = has_obj_extension(path) ? load_obj(path) : LoadModel(path);
    if (m.meshCount > 0) {
      e.model = m;
      e.bounds = GetModelBoundingBox(m);
      e.ok = 1;
      return i;
    }
    UnloadModel(m);
  }
  warn("Mesh \"%s\" could not be loaded (put .obj, .gltf or .glb files in your game folder)", name);
  return -1;
}

// ---- Fonts ----

const int kBuckets[] = {12, 16, 20, 26, 34, 46, 64, 96};

struct FontRow {
  const char *files[4];
  int values[8];  // Font enum values sharing the candidates, ended by -1
};

// Candidate files per Font value, tried in order: a Windows face first, then a DejaVu face.
const FontRow kFontMap[] = {
    {{"arial.ttf", "DejaVuSans.ttf"}, {0, 1, 50, -1}},
    {{"arialbd.ttf", "DejaVuSans-Bold.ttf"}, {2, 51, -1}},
    {{"segoeui.ttf", "DejaVuSans.ttf"}, {3, 17, 35, 39, 44, 45, 46, -1}},
    {{"segoeuib.ttf", "DejaVuSans-Bold.ttf"}, {4, 19, 48, -1}},
    {{"segoeuil.ttf", "DejaVuSans.ttf"}, {5, 29, -1}},
    {{"segoeuii.ttf", "DejaVuSans-Oblique.ttf"}, {6, -1}},
    {{"georgia.ttf", "DejaVuSerif.ttf"}, {7, 8, 15, 33, -1}},
    {{"comic.ttf", "DejaVuSans.ttf"}, {9, -1}},
    {{"consola.ttf", "DejaVuSansMono.ttf"}, {10, 41, -1}},
    {{"trebuc.ttf", "DejaVuSans.ttf"}, {11, -1}},
    {{"bahnschrift.ttf", "DejaVuSans.ttf"}, {12, 30, 34, 42, -1}},
    {{"consolab.ttf", "DejaVuSansMono-Bold.ttf"}, {13, -1}},
    {{"impact.ttf", "DejaVuSans-Bold.ttf"}, {14, 22, -1}},
    {{"seguisb.ttf", "DejaVuSans-Bold.ttf"}, {16, 24, -1}},
    {{"seguisb.ttf", "DejaVuSans.ttf"}, {18, 47, -1}},
    {{"seguibl.ttf", "segoeuib.ttf", "DejaVuSans-Bold.ttf"}, {20, 49, -1}},
    {{"segoepr.ttf", "comic.ttf", "DejaVuSans.ttf"}, {21, 28, 31, 37, -1}},
    {{"Inkfree.ttf", "impact.ttf", "DejaVuSans-Bold.ttf"}, {23, -1}},
    {{"georgiai.ttf", "georgia.ttf", "DejaVuSerif.ttf"}, {25, -1}},
    {{"comicbd.ttf", "DejaVuSans-Bold.ttf"}, {26, 32, -1}},
    {{"georgiab.ttf", "DejaVuSerif-Bold.ttf"}, {27, -1}},
    {{"bahnschrift.ttf", "DejaVuSansCondensed.ttf", "DejaVuSans.ttf"}, {36, 40, -1}},
    {{"Inkfree.ttf", "comicbd.ttf", "DejaVuSans-Bold.ttf"}, {38, -1}},
    {{"cour.ttf", "DejaVuSansMono.ttf"}, {43, -1}},
};

const FontRow &font_row(int font) {
  const FontRow *sourceSans = nullptr;
  for (const FontRow &row : kFontMap)
    for (int v : row.values) {
      if (v < 0) break;
      if (v == font) return row;
      if (v == 3) sourceSans = &row;
    }
  return *sourceSans;
}

// The Windows fonts folder first, then the folders Linux distributions put DejaVu in.
char fontDirs[4][300] = {"", "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF"};

// One candidate file at one bucket size: the cached font, or null.
const Font *font_file(const char *file, int size) {
  for (int i = 0; i < nfonts; i++)
    if (fonts[i].size == size && std::strcmp(fonts[i].file, file) == 0) return fonts[i].ok ? &fonts[i].font : nullptr;
  if (nfonts >= ASSET_FONTS) return nullptr;
  FontEntry &e = fonts[nfonts++];
  e = FontEntry{};
  copy_cut(e.file, sizeof e.file, file);
  e.size = size;
  if (!fontDirs[0][0]) {
    const char *windir = std::getenv("WINDIR");
    snprintf(fontDirs[0], sizeof fontDirs[0], "%s\\Fonts", windir && *windir ? windir : "C:\\Windows");
  }
  for (const char *dir : fontDirs) {
    char path[512];
    int w = snprintf(path, sizeof path, "%s/%s", dir, file);
    if (w < 0 || (size_t)w >= sizeof path || !FileExists(path)) continue;
    Font f = LoadFontEx(path, size, nullptr, 0);
    // The layer answers an unreadable font with its default font, which is not ours to keep.
    if (f.texture.id == 0 || f.texture.id == GetFontDefault().texture.id) return nullptr;
    SetTextureFilter(f.texture, TEXTURE_FILTER_BILINEAR);
    e.font = f;
    e.ok = 1;
    return &e.font;
  }
  return nullptr;
}

}  // namespace

Texture2D *asset_texture(const char *name) {
  install_readers();
  if (!name || !*name) return nullptr;
  if (std::strcmp(name, "vek:face") == 0) return render_face_texture();
  for (int i = 0; i < ntexs; i++)
    if (std::strcmp(texs[i].name, name) == 0) return texs[i].ok ? &texs[i].texture : nullptr;
  if (ntexs >= ASSET_TEXTURES) return nullptr;
  TexEntry &e = texs[ntexs++];
  e = TexEntry{};
  copy_cut(e.name, sizeof e.name, name);
  load_texture(e, name);
  return e.ok ? &e.texture : nullptr;
}

Model *asset_model(const char *name) {
  int i = model_index(name);
  return i < 0 ? nullptr : &models[i].model;
}

ModelAnimation *asset_model_anims(const char *name, int *count) {
  *count = 0;
  int i = model_index(name);
  if (i < 0) return nullptr;
  ModelEntry &e = models[i];
  if (!e.animsTried) {
    e.animsTried = 1;
    char path[1400];
    if (e.model.meshCount > 0 && game_path(e.name, path, sizeof path) && !has_obj_extension(path))
      e.anims = LoadModelAnimations(path, &e.animCount);
    if (!e.anims) e.animCount = 0;
  }
  *count = e.animCount;
  return e.anims;
}

BoundingBox asset_model_bounds(const char *name) {
  int i = model_index(name);
  if (i < 0) return BoundingBox{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
  return models[i].bounds;
}

void asset_model_forget(const char *name) {
  if (!name || !*name) return;
  for (int i = 0; i < nmodels; i++)
    if (std::strcmp(models[i].name, name) == 0) {
      unload_model_entry(models[i]);
      return;
    }
}

void asset_unload_all() {
  for (int i = 0; i < ntexs; i++)
    if (texs[i].ok) UnloadTexture(texs[i].texture);
  ntexs = 0;
  for (int i = 0; i < nmodels; i++) unload_model_entry(models[i]);
  nmodels = 0;
}

int asset_font_bucket(float size) {
  for (int b : kBuckets)
    if ((float)b >= size * 0.95f) return b;
  return 96;
}

Font asset_font(int font, float size) {
  install_readers();
  int bucket = asset_font_bucket(size);
  const FontRow &row = font_row(font);
  for (const char *file : row.files) {
    if (!file) break;
    if (const Font *f = font_file(file, bucket)) return *f;
  }
  return GetFontDefault();
}

void asset_unload_fonts() {
  for (int i = 0; i < nfonts; i++)
    if (fonts[i].ok) UnloadFont(fonts[i].font);
  nfonts = 0;
}

void asset_test_set_gamedir(const char *dir) { testGamedir = dir; }
