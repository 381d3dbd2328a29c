// dialog_host.h - The Export and Publish dialogs on a capture-only window with a new game open,
// in the shell host's scratch folder: positions of their rows as the dialogs lay them out.
#pragma once

#include "library/host.h"

#include "exporter.h"
#include "process.h"
#include "publish.h"
#include "settings.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

struct DialogHost : ShellHost {
  // The window is 1000 x 760 units: the Export dialog (600 x 600) has its corner at
  // (500 - 300, 380 - 300) = (200, 80), the Publish dialog (700 x 580) at (150, 90).
  static constexpr float ex = 200, ey = 80, px = 150, py = 90;

  void SetUp() override {
    ShellHost::SetUp();
    SetWindowSize(1000, 760);
    g_pub = PublishState{};
    g_export_show_folder = 0;
  }
  void TearDown() override {
    if (plat_running()) plat_stop();
    g_pub = PublishState{};
    ShellHost::TearDown();
  }
  void draw() override { draw_export_dialog(); }
  void open(int which) {
    new_game("Dlg", 0);
    ASSERT_NE(engine_service("PlayerSetup"), nullptr);
    g_studio.exportAsk = which;
    draw_frame();
  }
  static std::string ps_str(const char *property) {
    Instance *ps = engine_service("PlayerSetup");
    return P_str(ps, prop_intern(property));
  }
  static double ps_num(const char *property) { return settings_num(engine_service("PlayerSetup"), property, -1); }
  static void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Moves the clock on (the dialog reads its files on a timer).
  void later(double seconds) {
    clock += seconds;
    gfx_clock_set(clock);
  }
};
