// exeinfo.cpp - The icon and version resources of an exported Windows executable, built in memory.
#include "exeinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const int EXEINFO_SIZES[EXEINFO_ICONS] = {256, 64, 48, 32, 24, 16};

// ---- The byte buffer ----

void put(ByteBuf &buf, const void *bytes, size_t n) {
  if (bytes) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    buf.insert(buf.end(), p, p + n);
  } else {
    buf.resize(buf.size() + n, 0);
  }
}

void put16(ByteBuf &buf, uint32_t v) {
  buf.push_back((unsigned char)v);
  buf.push_back((unsigned char)(v >> 8));
}

void put32(ByteBuf &buf, uint32_t v) {
  put16(buf, v & 0xFFFF);
  put16(buf, v >> 16);
}

void pad4(ByteBuf &buf) {
  while (buf.size() % 4) buf.push_back(0);
}

int put_wstr(ByteBuf &buf, const char *utf8) {
  int units = 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8 ? utf8 : "");
  while (*p) {
    uint32_t c = *p++;
    int more = 0;
    if (c >= 0xF0) c &= 0x07, more = 3;
    else if (c >= 0xE0) c &= 0x0F, more = 2;
    else if (c >= 0xC0) c &= 0x1F, more = 1;
    // A sequence ends early at the first byte that does not continue it; that byte is then
    // read as the next character.
    for (; more > 0 && *p >= 0x80 && *p <= 0xBF; more--) c = c << 6 | (*p++ & 0x3F);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      put16(buf, 0xD800 + ((c - 0x10000) >> 10));
      put16(buf, 0xDC00 + (c & 0x3FF));
      units += 2;
    } else {
      // A four-byte lead with bits beyond the last code point cannot be written as a pair.
      put16(buf, c > 0x10FFFF ? 0xFFFD : c);
      units++;
    }
  }
  put16(buf, 0);
  return units + 1;
}

size_t block_begin(ByteBuf &buf, const char *key, uint32_t value_length, uint32_t type) {
  pad4(buf);
  const size_t start = buf.size();
  put16(buf, 0);
  put16(buf, value_length);
  put16(buf, type);
  put_wstr(buf, key);
  pad4(buf);
  return start;
}

void block_end(ByteBuf &buf, size_t start) {
  const size_t len = buf.size() - start;
  buf[start] = (unsigned char)len;
  buf[start + 1] = (unsigned char)(len >> 8);
}

void put_string(ByteBuf &buf, const char *key, const char *value) {
  if (!value || !*value) return;
  ByteBuf text;
  const int units = put_wstr(text, value);
  const size_t start = block_begin(buf, key, (uint32_t)units, 1);
  put(buf, text.data(), text.size());
  block_end(buf, start);
}

// ---- Version ----

void exeinfo_version(const char *text, uint32_t *ms, uint32_t *ls) {
  uint32_t n[4] = {0, 0, 0, 0};
  const char *p = text ? text : "";
  for (int i = 0; i < 4; i++) {
    while (*p && (*p < '0' || *p > '9')) p++;
    if (!*p) break;
    char *end;
    n[i] = (uint32_t)(strtoul(p, &end, 10) & 0xFFFF);
    p = end;
  }
  *ms = n[0] << 16 | n[1];
  *ls = n[2] << 16 | n[3];
}

ByteBuf exeinfo_version_block(const char *product, const char *company, const char *version,
                              const char *file_name) {
  uint32_t ms, ls;
  exeinfo_version(version, &ms, &ls);
  ByteBuf b;
  const size_t root = block_begin(b, "VS_VERSION_INFO", 52, 0);
  const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
  for (uint32_t v : fixed) put32(b, v);
  const size_t sfi = block_begin(b, "StringFileInfo", 0, 1);
  const size_t table = block_begin(b, "040904B0", 0, 1);
  put_string(b, "CompanyName", company);
  put_string(b, "FileDescription", product);
  put_string(b, "FileVersion", version);
  put_string(b, "InternalName", product);
  put_string(b, "OriginalFilename", file_name);
  put_string(b, "ProductName", product);
  put_string(b, "ProductVersion", version);
  block_end(b, table);
  block_end(b, sfi);
  const size_t vfi = block_begin(b, "VarFileInfo", 0, 1);
  const size_t tr = block_begin(b, "Translation", 4, 0);
  put16(b, EXEINFO_LANGUAGE);
  put16(b, 1200);
  block_end(b, tr);
  block_end(b, vfi);
  block_end(b, root);
  return b;
}

// ---- Icons ----

namespace {

// The picture at half its width and height, each pixel the mean of four (RGBA8 in and out).
Image halved(const Image &src) {
  Image out = GenImageColor(src.width / 2, src.height / 2, Color{0, 0, 0, 0});
  const unsigned char *in = static_cast<const unsigned char *>(src.data);
  unsigned char *o = static_cast<unsigned char *>(out.data);
  for (int y = 0; y < out.height; y++)
    for (int x = 0; x < out.width; x++)
      for (int c = 0; c < 4; c++) {
        const size_t a = ((size_t)(2 * y) * src.width + 2 * x) * 4 + c, b = a + (size_t)src.width * 4;
        o[((size_t)y * out.width + x) * 4 + c] = (unsigned char)((in[a] + in[a + 4] + in[b] + in[b + 4] + 2) / 4);
      }
  return out;
}

// The picture fitted into s x s, its proportions those of width x height (the original's, when
// picture is a reduced copy of it).
Image fit_from(const Image &picture, int width, int height, int s) {
  Image canvas = GenImageColor(s, s, Color{0, 0, 0, 0});
  Image copy = ImageCopy(picture);
  ImageFormat(&copy, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  int w = s, h = s;
  if (width > height) h = (int)(s * (double)height / width + 0.5);
  else if (height > width) w = (int)(s * (double)width / height + 0.5);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  ImageResize(&copy, w, h);
  // A resize that could not be made leaves the copy as it was: only what fits is copied.
  if (copy.data && canvas.data && copy.format == PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
    const int cw = copy.width < s ? copy.width : s, ch = copy.height < s ? copy.height : s;
    const int x0 = (s - cw) / 2, y0 = (s - ch) / 2;
    for (int y = 0; y < ch; y++)
      memcpy(static_cast<unsigned char *>(canvas.data) + ((size_t)(y0 + y) * s + x0) * 4,
             static_cast<const unsigned char *>(copy.data) + (size_t)y * copy.width * 4, (size_t)cw * 4);
  }
  UnloadImage(copy);
  return canvas;
}

} // namespace

Image exeinfo_fit(const Image &picture, int s) { return fit_from(picture, picture.width, picture.height, s); }

ByteBuf exeinfo_icon_image(const Image &fitted, int s) {
  ByteBuf out;
  if (!fitted.data) return out;
  if (s == 256) {
    int size = 0;
    unsigned char *png = ExportImageToMemory(fitted, ".png", &size);
    if (png && size > 0) put(out, png, (size_t)size);
    MemFree(png);
    return out;
  }
  const uint32_t mask_row = (uint32_t)((s + 31) / 32) * 4;
  const uint32_t header[10] = {40, (uint32_t)s, (uint32_t)(2 * s), 1 | 32u << 16, 0,
                               (uint32_t)(s * s * 4) + mask_row * (uint32_t)s, 0, 0, 0, 0};
  for (uint32_t v : header) put32(out, v);
  const unsigned char *px = static_cast<const unsigned char *>(fitted.data);
  for (int y = s - 1; y >= 0; y--) {
    for (int x = 0; x < s; x++) {
      const unsigned char *p = px + ((size_t)y * s + x) * 4;
      for (int k : {2, 1, 0, 3}) out.push_back(p[k]);
    }
  }
  put(out, nullptr, (size_t)mask_row * s);
  return out;
}

int exeinfo_icons(const Image &picture, ByteBuf images[EXEINFO_ICONS], ByteBuf *group) {
  group->clear();
  put16(*group, 0);
  put16(*group, 1);
  put16(*group, EXEINFO_ICONS);
  // A large picture is first halved (a box filter, cheap) while it stays at least twice the
  // largest icon, so that the six resizes work on a quarter of the pixels or fewer each time.
  Image work = ImageCopy(picture);
  ImageFormat(&work, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  while (work.data && work.format == PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 && work.width / 2 >= 2 * EXEINFO_SIZES[0] &&
         work.height / 2 >= 2 * EXEINFO_SIZES[0]) {
    Image half = halved(work);
    UnloadImage(work);
    work = half;
  }
  int ok = 1;
  for (int i = 0; ok && i < EXEINFO_ICONS; i++) {
    const int s = EXEINFO_SIZES[i];
    Image fitted = fit_from(work, picture.width, picture.height, s);
    images[i] = exeinfo_icon_image(fitted, s);
    UnloadImage(fitted);
    if (images[i].empty()) {
      ok = 0;
      break;
    }
    // Width and height (0 stands for 256), colour count and a reserved byte.
    for (int b : {s & 0xFF, s & 0xFF, 0, 0}) group->push_back((unsigned char)b);
    put16(*group, 1);
    put16(*group, 32);
    put32(*group, (uint32_t)images[i].size());
    put16(*group, (uint32_t)(i + 1));
  }
  UnloadImage(work);
  return ok;
}

int exeinfo_write(const char *exe_path, const char *icon_path, const char *product, const char *company,
                  const char *version, const char *file_name, char *err, int err_size) {
  std::vector<ExeResource> list;
  ByteBuf images[EXEINFO_ICONS], group;
  if (icon_path && *icon_path) {
    Image picture = LoadImage(icon_path);
    int ok = picture.data != nullptr && exeinfo_icons(picture, images, &group);
    UnloadImage(picture);
    if (!ok) {
      if (err && err_size > 0) snprintf(err, (size_t)err_size, "Couldn't open the icon picture %s", icon_path);
      return 0;
    }
    for (int i = 0; i < EXEINFO_ICONS; i++)
      list.push_back({3, i + 1, EXEINFO_LANGUAGE, images[i].data(), (uint32_t)images[i].size()});
    list.push_back({14, 1, EXEINFO_LANGUAGE, group.data(), (uint32_t)group.size()});
  }
  ByteBuf info = exeinfo_version_block(product, company, version, file_name);
  list.push_back({16, 1, EXEINFO_LANGUAGE, info.data(), (uint32_t)info.size()});
  return plat_set_resources(exe_path, list.data(), (int)list.size(), err, err_size);
}
