// files.cpp - The modeler's two files in the game folder, models/<Name>.glb and its .vekmesh side
// file: the name rules, the side file's writer and reader, saving at Done and the file part of
// opening a model.
#include "files.h"
#include "model.h"
#include "modeler.h"
#include "shapes.h"
#include "view.h" // ref_unload

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

const char *const MF_OUTSIDE_TEXT = "Vek can only edit models inside the game folder.";

namespace {

bool file_there(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string model_file(const char *gameDir, const std::string &name) {
  return std::string(gameDir) + "/models/" + name + ".glb";
}

}  // namespace

void mf_clean_name(char *name) {
  char *w = name;
  for (const char *r = name; *r; r++) {
    char c = *r;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') *w++ = c;
  }
  *w = 0;
  if (!*name) strcpy(name, "model");
}

int mf_path_inside(const char *rel) {
  if (!rel || !*rel) return 1;
  if (rel[0] == '/' || rel[0] == '\\') return 0;
  // A drive letter ("C:") is as absolute as a leading slash.
  if (((rel[0] | 0x20) >= 'a' && (rel[0] | 0x20) <= 'z') && rel[1] == ':') return 0;
  const char *p = rel;
  while (*p) {
    const char *e = p;
    while (*e && *e != '/' && *e != '\\') e++;
    if (e - p == 2 && p[0] == '.' && p[1] == '.') return 0;
    p = *e ? e + 1 : e;
  }
  return 1;
}

// Past 999 the count goes on: a name taken without a test would overwrite a model.
std::string mf_new_name(const char *gameDir) {
  for (long n = 1;; n++) {
    std::string name = "Model" + std::to_string(n);
    if (!file_there(model_file(gameDir, name))) return name;
  }
}

std::string mf_save_name(const char *gameDir, const char *cleanName) {
  std::string name = cleanName;
  if (!file_there(model_file(gameDir, name))) return name;
  std::string base = name.substr(0, 40);
  for (long n = 2;; n++) {
    name = base + std::to_string(n);
    if (!file_there(model_file(gameDir, name))) return name;
  }
}

// ---- Side file ----

namespace {

const char *skip_spaces(const char *p, const char *end) {
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  return p;
}

// One integer; false when none is there or it does not fit.
bool read_int(const char *&p, const char *end, int64_t *out) {
  p = skip_spaces(p, end);
  auto r = std::from_chars(p, end, *out);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  return true;
}

// One coordinate. 0 when none is there, 1 when read, -1 when it is not a finite float (infinite,
// not a number, beyond the float range): such a file is refused.
int read_coord(const char *&p, const char *end, float *out) {
  p = skip_spaces(p, end);
  double d = 0;
  auto r = std::from_chars(p, end, d);
  if (r.ec == std::errc::invalid_argument) return 0;
  p = r.ptr;
  if (r.ec != std::errc() || !std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38) return -1;
  *out = (float)d;
  return 1;
}

void put_fixed5(std::string &s, float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, (double)v, std::chars_format::fixed, 5);
  s.append(buf, r.ptr);
}

}  // namespace

std::string mf_side_text() {
  const ModelState &m = g_model;
  std::string s;
  s.reserve((size_t)m.nv * 40 + (size_t)m.nf * 40 + 16);
  s += "vekmesh 1\n";
  for (int32_t i = 0; i < m.nv; i++) {
    const ModelVertex &v = m.V[i];
    s += "v ";
    put_fixed5(s, v.x);
    s += ' ';
    put_fixed5(s, v.y);
    s += ' ';
    put_fixed5(s, v.z);
    s += ' ';
    put_int(s, v.object);
    s += '\n';
  }
  for (int i = 0; i < MODEL_OBJECTS; i++) {
    if (!m.objNeg[i]) continue;
    s += "n ";
    put_int(s, i);
    s += '\n';
  }
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    s += "f ";
    put_int(s, face.smooth ? 1 : 0);
    for (int v : {(int)face.r, (int)face.g, (int)face.b, (int)face.n}) {
      s += ' ';
      put_int(s, v);
    }
    for (int k = 0; k < face.n; k++) {
      s += ' ';
      put_int(s, face.v[k]);
    }
    s += '\n';
  }
  return s;
}

int mf_side_read(const char *text, size_t len) {
  ModelState &m = g_model;
  const char *p = text, *end = text + len;
  while (p < end) {
    const char *eol = static_cast<const char *>(memchr(p, '\n', (size_t)(end - p)));
    if (!eol) eol = end;
    const char *q = p + 2;
    if (eol - p >= 2 && p[1] == ' ') {
      if (p[0] == 'v') {
        float xyz[3];
        int got = 1;
        for (int k = 0; k < 3 && got == 1; k++) got = read_coord(q, eol, &xyz[k]);
        if (got < 0) return 0;
        if (got == 1) {
          int64_t id = 0;
          if (!read_int(q, eol, &id)) id = 0;
          // Any id lands in 0..1023, and later objects are numbered after it.
          int32_t obj = (int32_t)(((id % MODEL_OBJECTS) + MODEL_OBJECTS) % MODEL_OBJECTS);
          add_v(xyz[0], xyz[1], xyz[2], obj);
          if (obj + 1 > m.nextObj) m.nextObj = obj + 1;
        }
      } else if (p[0] == 'n') {
        int64_t id;
        if (read_int(q, eol, &id) && id >= 0 && id < MODEL_OBJECTS) m.objNeg[id] = 1;
      } else if (p[0] == 'f') {
        int64_t h[5];
        bool ok = true;
        for (int k = 0; k < 5 && ok; k++) ok = read_int(q, eol, &h[k]);
        ok = ok && h[4] >= 3 && h[4] <= MAX_FACE_CORNERS;
        int32_t idx[MAX_FACE_CORNERS];
        for (int k = 0; ok && k < h[4]; k++) {
          int64_t v;
          ok = read_int(q, eol, &v) && v >= 0 && v < m.nv;
          if (ok) idx[k] = (int32_t)v;
        }
        if (ok) add_f((int32_t)h[4], idx, (uint8_t)h[1], (uint8_t)h[2], (uint8_t)h[3], h[0] ? 1 : 0);
      }
    }
    p = eol + 1;
  }
  return 1;
}

// ---- Saving ----

namespace {

const char *const SAVE_FAILED_TEXT = "Couldn't save the model (is the game folder read-only?).";

// The triangles of the model file: every face not of a cutter cut into a fan from its first
// corner, with positions, normals and colours laid out as the BIN chunk holds them. Answers E.
int64_t glb_corners(std::unique_ptr<float[]> *bin) {
  const ModelState &m = g_model;
  int64_t tris = 0;
  for (int32_t f = 0; f < m.nf; f++)
    if (!m.objNeg[face_object(f)]) tris += m.F[f].n - 2;
  int64_t E = tris * 3;
  // Every float is written below, so the buffer is not cleared first (it is tens of megabytes).
  bin->reset(new float[(size_t)E * 10 + 1]);
  float *pos = bin->get(), *nrm = pos + E * 3, *col = pos + E * 6;
  std::vector<Vector3> smooth = smooth_normals();
  for (int32_t f = 0; f < m.nf; f++) {
    if (m.objNeg[face_object(f)]) continue;
    const ModelFace &face = m.F[f];
    Vector3 fn = face_normal(f);
    // A face without area has no normal of its own: up stands in, so every normal is a unit one.
    if (fn.x == 0 && fn.y == 0 && fn.z == 0) fn = Vector3{0, 1, 0};
    float rgba[4] = {face.r / 255.0f, face.g / 255.0f, face.b / 255.0f, 1.0f};
    for (int k = 2; k < face.n; k++) {
      for (int32_t vi : {face.v[0], face.v[k - 1], face.v[k]}) {
        const ModelVertex &v = m.V[vi];
        *pos++ = v.x, *pos++ = v.y, *pos++ = v.z;
        Vector3 n = face.smooth ? smooth[(size_t)vi] : fn;
        // Opposite smooth faces cancel to zero: the face's own normal is written then.
        if (n.x == 0 && n.y == 0 && n.z == 0) n = fn;
        *nrm++ = n.x, *nrm++ = n.y, *nrm++ = n.z;
        for (float c : rgba) *col++ = c;
      }
    }
  }
  return E;
}

// Creates path and writes into it through write(f); every write and the close are checked, and
// with sync the data is on the disk before this answers. 1 when the whole file is there.
template <class Write>
int write_file(const std::string &path, bool sync, Write write) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  int ok = write(f);
  ok = ok && fflush(f) == 0 && (!sync || fsync(fileno(f)) == 0);
  if (fclose(f) != 0) ok = 0;
  return ok;
}

// Writes the model file and the side file through temporary files and renames them into place.
// On any failure both old files stay (the old model file is kept under a second name until the
// side file is in place) and no temporary file remains.
int save_files(const std::string &glbPath, const std::string &sidePath, const char *name) {
  std::unique_ptr<float[]> bin;
  int64_t E = glb_corners(&bin);
  std::string side = mf_side_text();
  std::string glbTmp = glbPath + ".tmp", sideTmp = sidePath + ".tmp", glbOld = glbPath + ".old";
  // Only the side file is flushed to the disk before it replaces the old one: it is what opening
  // reads, and a model file left short by a crash is written again at the next Done.
  int ok = write_file(glbTmp, false, [&](FILE *f) { return glb_write(f, name, bin.get(), E); });
  ok = ok && write_file(sideTmp, true, [&](FILE *f) { return (int)(fwrite(side.data(), 1, side.size(), f) == side.size()); });
  bool kept = false;
  if (ok) {
    unlink(glbOld.c_str());
    kept = link(glbPath.c_str(), glbOld.c_str()) == 0;
    ok = rename(glbTmp.c_str(), glbPath.c_str()) == 0;
    if (ok && rename(sideTmp.c_str(), sidePath.c_str()) != 0) {
      ok = 0;
      if (kept) rename(glbOld.c_str(), glbPath.c_str());
      else unlink(glbPath.c_str());
      kept = false;
    }
  }
  if (kept) unlink(glbOld.c_str());
  unlink(glbTmp.c_str());
  unlink(sideTmp.c_str());
  return ok;
}

// path less its extension (the last "." of the file name and what follows).
std::string less_extension(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

int finished(char *pathBuf, int pathSize, int *isNew) {
  ModelState &m = g_model;
  mf_clean_name(m.nameBuf);
  if (m.nf == 0) {
    model_msg("There's nothing to save: add a shape first (right-click).");
    return 0;
  }
  bool solid = false;
  for (int32_t f = 0; f < m.nf && !solid; f++) solid = !m.objNeg[face_object(f)];
  if (!solid) {
    model_msg("Only cutters (Negate) are left: Union them with a solid first.");
    return 0;
  }
  std::string dir = std::string(m.gameDir) + "/models";
  mkdir(dir.c_str(), 0777);
  std::string rel = m.modelRel;
  if (m.isNewModel || rel.empty()) rel = "models/" + mf_save_name(m.gameDir, m.nameBuf) + ".glb";
  std::string glbPath = std::string(m.gameDir) + "/" + rel;
  if (!save_files(glbPath, less_extension(glbPath) + ".vekmesh", m.nameBuf)) {
    model_msg(SAVE_FAILED_TEXT);
    return 0;
  }
  snprintf(m.modelRel, sizeof m.modelRel, "%s", rel.c_str());
  if (pathBuf && pathSize > 0) snprintf(pathBuf, (size_t)pathSize, "%s", m.modelRel);
  if (isNew) *isNew = m.isNewModel;
  m.isOpen = 0;
  ref_unload();
  return 1;
}

// ---- Opening ----

namespace {

void put_err(char *err, int errSize, const char *fmt, const char *arg) {
  if (err && errSize > 0) snprintf(err, (size_t)errSize, fmt, arg);
}

// Reads the whole file; false when it cannot be read.
bool read_whole(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// The meshes of a model file made elsewhere, each its own object.
void add_loaded(const std::vector<LoadedMesh> &meshes) {
  ModelState &m = g_model;
  for (size_t mi = 0; mi < meshes.size(); mi++) {
    const LoadedMesh &lm = meshes[mi];
    int32_t obj = (int32_t)(mi % MODEL_OBJECTS);
    m.nextObj = (int32_t)mi + 1;
    int32_t base = m.nv;
    grow_v(m.nv + (int32_t)(lm.pos.size() / 3));
    for (size_t i = 0; i + 2 < lm.pos.size(); i += 3) add_v(lm.pos[i], lm.pos[i + 1], lm.pos[i + 2], obj);
    grow_f(m.nf + (int32_t)(lm.tri.size() / 3));
    for (size_t t = 0; t + 2 < lm.tri.size(); t += 3) {
      int32_t idx[3] = {base + lm.tri[t], base + lm.tri[t + 1], base + lm.tri[t + 2]};
      add_f(3, idx, lm.rgb[t], lm.rgb[t + 1], lm.rgb[t + 2], lm.smooth ? 1 : 0);
    }
  }
}

bool ends_with_glb(const std::string &rel) {
  if (rel.size() < 4) return false;
  std::string e = rel.substr(rel.size() - 4);
  for (char &c : e) c = (char)tolower((unsigned char)c);
  return e == ".glb";
}

}  // namespace

int modeler_open(const char *gameDir, const char *modelRel, Font font, float fontSize, char *err, int errSize) {
  ModelState &m = g_model;
  m.uiFont = font;
  m.FSZ = fontSize;
  snprintf(m.gameDir, sizeof m.gameDir, "%s", gameDir ? gameDir : "");
  model_reset();
  m.nameFocus = 0;
  m.closeSure = 0;
  m.changed = 0;
  m.camTarget = Vector3{0, 0, 0};
  m.camYaw = 0.6f, m.camPitch = 0.45f, m.camDist = 12;
  m.msg[0] = 0;
  m.isOpen = 0;
  if (modelRel && *modelRel) {
    if (!mf_path_inside(modelRel)) {
      put_err(err, errSize, "%s", MF_OUTSIDE_TEXT);
      return 0;
    }
    std::string full = std::string(m.gameDir) + "/" + modelRel;
    if (strlen(modelRel) >= sizeof m.modelRel || strlen(gameDir) >= sizeof m.gameDir) {
      put_err(err, errSize, "Vek couldn't read %s.", full.c_str());
      return 0;
    }
    snprintf(m.modelRel, sizeof m.modelRel, "%s", modelRel);
    std::string file = m.modelRel;
    size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos) file = file.substr(slash + 1);
    snprintf(m.nameBuf, sizeof m.nameBuf, "%s", less_extension(file).c_str());
    std::string sidePath = less_extension(full) + ".vekmesh";
    struct stat st;
    if (stat(sidePath.c_str(), &st) == 0) {
      std::string text;
      if (read_whole(sidePath, &text) && !mf_side_read(text.data(), text.size())) {
        model_reset();
        put_err(err, errSize, "Vek couldn't read %s.", sidePath.c_str());
        return 0;
      }
    } else {
      std::vector<LoadedMesh> meshes;
      std::string why;
      if (!mload_read(full.c_str(), &meshes, &why)) {
        put_err(err, errSize, "%s", why.c_str());
        return 0;
      }
      add_loaded(meshes);
    }
    m.isNewModel = 0;
    // Only a model file of our own is written back: an import (glTF, OBJ) stays as it is and the
    // model is saved as a new one beside it.
    if (!ends_with_glb(m.modelRel)) {
      m.isNewModel = 1;
      m.modelRel[0] = 0;
    }
  } else {
    m.modelRel[0] = 0;
    snprintf(m.nameBuf, sizeof m.nameBuf, "%s", mf_new_name(m.gameDir).c_str());
    m.isNewModel = 1;
    int32_t firstV = m.nv, firstF = m.nf;
    add_shape_raw(0, Vector3{0, 1, 0});
    select_new(firstV, firstF);
    model_undo_clear();
    m.changed = 0;
  }
  m.isOpen = 1;
  model_msg("Right-click for shapes and tools. 1 Object, 2 Vertex, 3 Edge, 4 Face.");
  return 1;
}
