// rfiles.cpp - Files, paths, directories and raw DEFLATE compression for the graphics layer.
#include "raylib.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxPath = 4096;
// Inflated data larger than this is refused: the size comes from outside input.
constexpr size_t kMaxDecompressed = 64u * 1024u * 1024u;

bool is_slash(char c) { return c == '/' || c == '\\'; }

const char *last_slash(const char *path) {
    const char *found = nullptr;
    for (const char *p = path; *p; p++) if (is_slash(*p)) found = p;
    return found;
}

}  // namespace

namespace {

// Readers set by the program; null reads the disk. Every image, model, model neighbour and font
// file the layer loads comes through LoadFileData or LoadFileText, so a program that keeps its
// files elsewhere (a pack) sets these once.
LoadFileDataCallback loadFileData = nullptr;
LoadFileTextCallback loadFileText = nullptr;

unsigned char *read_disk(const char *fileName, int *dataSize) {
    FILE *f = fopen(fileName, "rb");
    if (!f) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] failed to open file", fileName);
        return nullptr;
    }
    struct stat sb;
    if (fstat(fileno(f), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size > INT_MAX) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] not a regular file of a readable size", fileName);
        fclose(f);
        return nullptr;
    }
    size_t size = (size_t)sb.st_size;
    unsigned char *data = (unsigned char *)malloc(size > 0 ? size : 1);
    if (!data) {
        fclose(f);
        return nullptr;
    }
    size_t got = fread(data, 1, size, f);
    fclose(f);
    if (got != size) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] file only partially read", fileName);
        free(data);
        return nullptr;
    }
    if (dataSize) *dataSize = (int)size;
    return data;
}

}  // namespace

void SetLoadFileDataCallback(LoadFileDataCallback callback) { loadFileData = callback; }
void SetLoadFileTextCallback(LoadFileTextCallback callback) { loadFileText = callback; }

// The whole file in a new buffer (free with UnloadFileData), its size in *dataSize; null and
// a size of 0 when the file cannot be read. The data callback, when set, is asked instead of
// the disk.
unsigned char *LoadFileData(const char *fileName, int *dataSize) {
    if (dataSize) *dataSize = 0;
    if (!fileName || !*fileName) {
        TraceLog(LOG_WARNING, "FILEIO: no file name given");
        return nullptr;
    }
    if (loadFileData) {
        int size = 0;
        unsigned char *data = loadFileData(fileName, &size);
        if (data && dataSize) *dataSize = size;
        return data;
    }
    return read_disk(fileName, dataSize);
}

void UnloadFileData(unsigned char *data) { free(data); }

bool SaveFileData(const char *fileName, void *data, int dataSize) {
    if (!fileName || dataSize < 0) return false;
    FILE *f = fopen(fileName, "wb");
    if (!f) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] failed to open file for writing", fileName);
        return false;
    }
    size_t put = dataSize > 0 ? fwrite(data, 1, (size_t)dataSize, f) : 0;
    bool ok = put == (size_t)dataSize;
    if (fclose(f) != 0) ok = false;
    if (!ok) TraceLog(LOG_WARNING, "FILEIO: [%s] failed to write the whole file", fileName);
    return ok;
}

// The file as a NUL-terminated text (free with UnloadFileText); null when it cannot be read.
// The text callback, when set, is asked instead of the disk (the data callback is not: the two
// are separate, as in raylib).
char *LoadFileText(const char *fileName) {
    if (!fileName || !*fileName) {
        TraceLog(LOG_WARNING, "FILEIO: no file name given");
        return nullptr;
    }
    if (loadFileText) return loadFileText(fileName);
    int size = 0;
    unsigned char *data = read_disk(fileName, &size);
    if (!data) return nullptr;
    char *text = (char *)realloc(data, (size_t)size + 1);
    if (!text) {
        free(data);
        return nullptr;
    }
    text[size] = '\0';
    return text;
}

void UnloadFileText(char *text) { free(text); }

bool SaveFileText(const char *fileName, char *text) {
    if (!text) return false;
    return SaveFileData(fileName, text, (int)strlen(text));
}

bool FileExists(const char *fileName) {
    struct stat sb;
    return fileName && stat(fileName, &sb) == 0 && !S_ISDIR(sb.st_mode);
}

bool DirectoryExists(const char *dirPath) {
    struct stat sb;
    return dirPath && stat(dirPath, &sb) == 0 && S_ISDIR(sb.st_mode);
}

bool IsPathFile(const char *path) {
    struct stat sb;
    return path && stat(path, &sb) == 0 && S_ISREG(sb.st_mode);
}

int GetFileLength(const char *fileName) {
    struct stat sb;
    if (!fileName || stat(fileName, &sb) != 0 || sb.st_size > INT_MAX) return 0;
    return (int)sb.st_size;
}

long GetFileModTime(const char *fileName) {
    struct stat sb;
    if (!fileName || stat(fileName, &sb) != 0) return 0;
    return (long)sb.st_mtime;
}

// Pointer to the extension in fileName, dot included; null when the name has none.
const char *GetFileExtension(const char *fileName) {
    if (!fileName) return nullptr;
    const char *name = GetFileName(fileName);
    const char *dot = strrchr(name, '.');
    if (!dot || dot == name) return nullptr;
    return dot;
}

// Whether the file's extension is one of ext's (".png" or ".png;.jpg"), without regard to case.
bool IsFileExtension(const char *fileName, const char *ext) {
    const char *fileExt = GetFileExtension(fileName);
    if (!fileExt || !ext) return false;
    size_t n = strlen(fileExt);
    const char *p = ext;
    while (*p) {
        const char *end = strchr(p, ';');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == n) {
            size_t i = 0;
            while (i < n && std::tolower((unsigned char)p[i]) == std::tolower((unsigned char)fileExt[i])) i++;
            if (i == n) return true;
        }
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// Pointer to the file name after the last slash (either kind).
const char *GetFileName(const char *filePath) {
    if (!filePath) return nullptr;
    const char *s = last_slash(filePath);
    return s ? s + 1 : filePath;
}

// The file name without its extension, in a static buffer that the next call overwrites.
const char *GetFileNameWithoutExt(const char *filePath) {
    static char buf[kMaxPath];
    buf[0] = '\0';
    if (!filePath) return buf;
    snprintf(buf, sizeof buf, "%s", GetFileName(filePath));
    char *dot = strrchr(buf, '.');
    if (dot && dot != buf) *dot = '\0';
    return buf;
}

// The folder part of a path, in a static buffer that the next call overwrites: "/" for a file
// in the root, "./dir" for a relative "dir/file", "./" for a bare file name.
const char *GetDirectoryPath(const char *filePath) {
    static char buf[kMaxPath];
    buf[0] = '\0';
    if (!filePath) return buf;
    bool absolute = is_slash(filePath[0]) || (filePath[0] && filePath[1] == ':');
    const char *s = last_slash(filePath);
    if (!s) {
        snprintf(buf, sizeof buf, "./");
    } else if (s == filePath) {
        snprintf(buf, sizeof buf, "%c", filePath[0]);
    } else {
        int len = (int)(s - filePath);
        snprintf(buf, sizeof buf, "%s%.*s", absolute ? "" : "./", len, filePath);
    }
    return buf;
}

const char *GetWorkingDirectory(void) {
    static char buf[kMaxPath];
    if (!getcwd(buf, sizeof buf)) buf[0] = '\0';
    return buf;
}

// Creates the folder and every missing folder above it; 0 on success (also when it exists).
int MakeDirectory(const char *dirPath) {
    if (!dirPath || !*dirPath) return -1;
    if (DirectoryExists(dirPath)) return 0;
    std::string path = dirPath;
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || is_slash(path[i])) {
            std::string part = path.substr(0, i);
            if (!DirectoryExists(part.c_str()) && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                TraceLog(LOG_WARNING, "FILEIO: [%s] failed to create folder", part.c_str());
                return -1;
            }
        }
    }
    return 0;
}

// Every entry (files and folders, not "." and "..") of a folder as "dir/name", sorted by name.
FilePathList LoadDirectoryFiles(const char *dirPath) {
    FilePathList list = {0, 0, nullptr};
    DIR *d = dirPath ? opendir(dirPath) : nullptr;
    if (!d) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] folder cannot be read", dirPath ? dirPath : "");
        return list;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string base = dirPath;
        if (!base.empty() && !is_slash(base.back())) base += '/';
        names.push_back(base + e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    if (names.empty()) return list;
    list.capacity = list.count = (unsigned int)names.size();
    list.paths = (char **)calloc(names.size(), sizeof(char *));
    for (size_t i = 0; i < names.size(); i++) list.paths[i] = strdup(names[i].c_str());
    return list;
}

void UnloadDirectoryFiles(FilePathList files) {
    for (unsigned int i = 0; i < files.count; i++) free(files.paths[i]);
    free(files.paths);
}

// Raw DEFLATE (no zlib or gzip header); free the result with MemFree. Null on failure.
unsigned char *CompressData(const unsigned char *data, int dataSize, int *compDataSize) {
    if (compDataSize) *compDataSize = 0;
    if (!data || dataSize < 0) return nullptr;
    z_stream zs = {};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    uLong bound = deflateBound(&zs, (uLong)dataSize);
    unsigned char *out = (unsigned char *)malloc(bound > 0 ? bound : 1);
    if (!out) {
        deflateEnd(&zs);
        return nullptr;
    }
    zs.next_in = const_cast<unsigned char *>(data);
    zs.avail_in = (uInt)dataSize;
    zs.next_out = out;
    zs.avail_out = (uInt)bound;
    int r = deflate(&zs, Z_FINISH);
    if (r != Z_STREAM_END) {
        deflateEnd(&zs);
        free(out);
        return nullptr;
    }
    if (compDataSize) *compDataSize = (int)zs.total_out;
    deflateEnd(&zs);
    return out;
}

// Inflates raw DEFLATE data; free the result with MemFree. Null (and a size of 0) when the
// data is damaged, ends early, or would inflate beyond 64 MiB.
unsigned char *DecompressData(const unsigned char *compData, int compDataSize, int *dataSize) {
    if (dataSize) *dataSize = 0;
    if (!compData || compDataSize < 0) return nullptr;
    z_stream zs = {};
    if (inflateInit2(&zs, -15) != Z_OK) return nullptr;
    std::vector<unsigned char> out;
    size_t cap = (size_t)compDataSize * 4 + 1024;
    if (cap > kMaxDecompressed) cap = kMaxDecompressed;
    out.resize(cap);
    zs.next_in = const_cast<unsigned char *>(compData);
    zs.avail_in = (uInt)compDataSize;
    int r = Z_OK;
    while (true) {
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = (uInt)(out.size() - zs.total_out);
        r = inflate(&zs, Z_NO_FLUSH);
        if (r == Z_STREAM_END) break;
        if (r != Z_OK && r != Z_BUF_ERROR) break;
        if (zs.avail_out == 0) {
            if (out.size() >= kMaxDecompressed) { r = Z_MEM_ERROR; break; }
            size_t next = out.size() * 2;
            out.resize(next > kMaxDecompressed ? kMaxDecompressed : next);
        } else if (zs.avail_in == 0) {
            r = Z_DATA_ERROR;  // input ended before the stream did
            break;
        }
    }
    size_t total = zs.total_out;
    inflateEnd(&zs);
    if (r != Z_STREAM_END) {
        TraceLog(LOG_WARNING, "FILEIO: compressed data is damaged, incomplete or too large");
        return nullptr;
    }
    unsigned char *result = (unsigned char *)malloc(total > 0 ? total : 1);
    if (!result) return nullptr;
    memcpy(result, out.data(), total);
    if (dataSize) *dataSize = (int)total;
    return result;
}
