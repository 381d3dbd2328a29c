// test_files.cpp - File reading and writing, path helpers, folders and raw DEFLATE.
#include "raylib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/gfx_files_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
}

TEST(Files, LoadAndSaveDataAndText) {
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/data.bin";
    unsigned char bytes[5] = {0, 1, 2, 0, 255};
    ASSERT_TRUE(SaveFileData(path.c_str(), bytes, 5));
    EXPECT_TRUE(FileExists(path.c_str()));
    EXPECT_FALSE(FileExists(dir.c_str()));  // a folder is not a file
    EXPECT_TRUE(DirectoryExists(dir.c_str()));
    EXPECT_EQ(GetFileLength(path.c_str()), 5);
    int size = -1;
    unsigned char *back = LoadFileData(path.c_str(), &size);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(back, bytes, 5), 0);
    UnloadFileData(back);
    char text[] = "line one\nline two";
    ASSERT_TRUE(SaveFileText(path.c_str(), text));
    char *t = LoadFileText(path.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, text);
    UnloadFileText(t);
    // Missing files and folders: null and a size of 0.
    size = 7;
    EXPECT_EQ(LoadFileData((dir + "/missing").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(LoadFileData(dir.c_str(), &size), nullptr);
    EXPECT_EQ(LoadFileText(nullptr), nullptr);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(Files, ExtensionTestIgnoresCaseAndTakesLists) {
    struct Case { const char *name, *ext; bool match; } cases[] = {
        {"model.GLB", ".glb", true},
        {"a/b/photo.JpEg", ".png;.jpeg", true},
        {"sound.ogg", ".wav;.mp3", false},
        {"archive.tar.gz", ".gz", true},
        {"archive.tar.gz", ".tar", false},
        {".hidden", ".hidden", false},      // a leading dot starts the name, not an extension
        {"dir.v2/readme", ".v2/readme", false},
        {"noext", ".png", false},
        {"x.png", "", false},
    };
    for (const Case &c : cases) EXPECT_EQ(IsFileExtension(c.name, c.ext), c.match) << c.name << " " << c.ext;
    EXPECT_STREQ(GetFileExtension("a/b.c/file.txt"), ".txt");
    EXPECT_EQ(GetFileExtension("a/b.c/file"), nullptr);
}

TEST(Files, PathPieces) {
    EXPECT_STREQ(GetFileName("/home/user/game/world.vek"), "world.vek");
    EXPECT_STREQ(GetFileName("C:\\games\\x.png"), "x.png");
    EXPECT_STREQ(GetFileName("plain"), "plain");
    EXPECT_STREQ(GetFileNameWithoutExt("/a/b/model.v1.glb"), "model.v1");
    EXPECT_STREQ(GetFileNameWithoutExt("/a/b/.config"), ".config");
    EXPECT_STREQ(GetDirectoryPath("/home/user/file.txt"), "/home/user");
    EXPECT_STREQ(GetDirectoryPath("/file.txt"), "/");
    EXPECT_STREQ(GetDirectoryPath("sub/file.txt"), "./sub");
    EXPECT_STREQ(GetDirectoryPath("file.txt"), "./");
}

TEST(Files, MakeDirectoryAndListIt) {
    std::string dir = temp_dir();
    std::string deep = dir + "/x/y/z";
    ASSERT_EQ(MakeDirectory(deep.c_str()), 0);
    EXPECT_TRUE(DirectoryExists(deep.c_str()));
    EXPECT_EQ(MakeDirectory(deep.c_str()), 0);  // already there
    char t[] = "t";
    SaveFileText((dir + "/x/b.txt").c_str(), t);
    SaveFileText((dir + "/x/a.txt").c_str(), t);
    FilePathList list = LoadDirectoryFiles((dir + "/x").c_str());
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(std::string(list.paths[0]), dir + "/x/a.txt");
    EXPECT_EQ(std::string(list.paths[1]), dir + "/x/b.txt");
    EXPECT_EQ(std::string(list.paths[2]), dir + "/x/y");
    UnloadDirectoryFiles(list);
    FilePathList none = LoadDirectoryFiles((dir + "/nothing").c_str());
    EXPECT_EQ(none.count, 0u);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

// Raw DEFLATE made by zlib itself (window bits -15: no header), as in zip entries.
std::string deflate_raw(const std::string &in) {
    z_stream zs = {};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, in.size()), '\0');
    zs.next_in = (Bytef *)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = (Bytef *)out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

TEST(Files, DecompressRawDeflate) {
    std::string text;
    for (int i = 0; i < 5000; i++) text += "manifest line " + std::to_string(i) + "\n";
    std::string packed = deflate_raw(text);
    int size = 0;
    unsigned char *out = DecompressData((const unsigned char *)packed.data(), (int)packed.size(), &size);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(size, (int)text.size());
    EXPECT_EQ(std::memcmp(out, text.data(), text.size()), 0);
    MemFree(out);
    // Our own compressor gives data the same inflater reads back.
    int csize = 0;
    unsigned char *c = CompressData((const unsigned char *)text.data(), (int)text.size(), &csize);
    ASSERT_NE(c, nullptr);
    unsigned char *again = DecompressData(c, csize, &size);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(size, (int)text.size());
    MemFree(again);
    MemFree(c);
}

TEST(Files, DamagedOrTruncatedDeflateFailsCleanly) {
    std::string packed = deflate_raw(std::string(10000, 'x') + "tail");
    int size = 99;
    // Cut short: the stream never ends.
    EXPECT_EQ(DecompressData((const unsigned char *)packed.data(), (int)packed.size() / 2, &size), nullptr);
    EXPECT_EQ(size, 0);
    // The first block claims the reserved block type 3.
    const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01};
    EXPECT_EQ(DecompressData(garbage, sizeof garbage, &size), nullptr);
    EXPECT_EQ(DecompressData(nullptr, 10, &size), nullptr);
}

// Readers that stand for a program's own file store: names under "store:" come from memory, and
// every name asked is recorded, so a test sees which loads went through the callback.
std::vector<std::string> g_asked;
std::string g_store_png;

unsigned char *store_data(const char *fileName, int *dataSize) {
    g_asked.push_back(std::string("data:") + fileName);
    if (std::strcmp(fileName, "store:/images/dot.png") != 0) return nullptr;
    unsigned char *copy = (unsigned char *)MemAlloc((unsigned int)g_store_png.size());
    std::memcpy(copy, g_store_png.data(), g_store_png.size());
    *dataSize = (int)g_store_png.size();
    return copy;
}

char *store_text(const char *fileName) {
    g_asked.push_back(std::string("text:") + fileName);
    const char *text = "from the store";
    char *copy = (char *)MemAlloc((unsigned int)std::strlen(text) + 1);
    std::strcpy(copy, text);
    return copy;
}

TEST(Files, LoadCallbacksAreAskedInsteadOfTheDisk) {
    Image src = GenImageColor(3, 2, Color{10, 20, 30, 255});
    int pngSize = 0;
    unsigned char *png = ExportImageToMemory(src, ".png", &pngSize);
    ASSERT_NE(png, nullptr);
    g_store_png.assign((const char *)png, (size_t)pngSize);
    MemFree(png);
    UnloadImage(src);
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string disk = dir + "/disk.txt";
    char diskText[] = "from the disk";
    ASSERT_TRUE(SaveFileText(disk.c_str(), diskText));

    g_asked.clear();
    SetLoadFileDataCallback(store_data);
    // An image that exists only in the store loads through the data callback.
    Image img = LoadImage("store:/images/dot.png");
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    UnloadImage(img);
    // A name the callback does not have is missing, even when the disk holds it.
    int size = 5;
    EXPECT_EQ(LoadFileData(disk.c_str(), &size), nullptr);
    EXPECT_EQ(size, 0);
    // Fonts are read through it too.
    Font f = LoadFontEx("store:/fonts/none.ttf", 16, nullptr, 0);
    UnloadFont(f);
    // The text reader is separate: without its own callback it reads the disk.
    char *t = LoadFileText(disk.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "from the disk");
    UnloadFileText(t);
    SetLoadFileTextCallback(store_text);
    t = LoadFileText(disk.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "from the store");
    UnloadFileText(t);
    std::vector<std::string> want = {"data:store:/images/dot.png", "data:" + disk, "data:store:/fonts/none.ttf",
                                     "text:" + disk};
    EXPECT_EQ(g_asked, want);

    // Cleared callbacks give the disk back.
    SetLoadFileDataCallback(nullptr);
    SetLoadFileTextCallback(nullptr);
    unsigned char *d = LoadFileData(disk.c_str(), &size);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(size, 13);
    UnloadFileData(d);
    EXPECT_EQ(LoadImage("store:/images/dot.png").data, nullptr);
    unlink(disk.c_str());
    rmdir(dir.c_str());
}

}  // namespace
