#pragma once
// The widescreen HUD layer's tests: a chosen mode and aspect over the
// widescreen fixture's display, helpers to give a primitive its guest source
// address, and JSON members parsed with Python's json module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/frame_count.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/ws_config.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"
#include "tests/gpu/ws_mode_fixture.h"
#include "tests/support/fixtures.h"

// The widescreen layer's own fixture with the host frame counter at 100, no
// background phase, an empty sprite-tag table and every frame gameplay
// (full_2d); TearDown also
// puts the HUD switches back.
class WsHudFixture : public WsModeFixture {
 protected:
  void SetUp() override {
    WsModeFixture::SetUp();
    s_frame_count = 100;
    g_ws_bg_phase = WsBgPhase{};
    std::memset(ws_tags, 0, sizeof ws_tags);
    gpu_ws_set_full_2d(1);
  }
  void TearDown() override {
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    gpu_ws_set_nw_phase_backdrop(0);
    gpu_ws_set_nw_textured_edges(0, 0);
    gpu_ws_set_nw_hud_tag_rects(0);
    g_dbg_mode = 0;
    gp0_cmd_source_addr = 0xFFFFFFFFu;
    WsModeFixture::TearDown();
  }
  // 16:10, the widescreen mode given, sprite anchor word at anchor.
  static void wide_16_10(int mode, uint32_t anchor = 0) { gpu_ws_configure(16, 10, anchor, 0, mode); }
  static void gp0_word(uint32_t w) {
    gpu_set_gp0_source(0xFFFFFFFFu);
    gpu_write_gp0(w);
  }
  // The current command: opcode op fed from guest address src.
  static void current_command(uint8_t op, uint32_t src) {
    gp0_cmd_buf[0] = (uint32_t)op << 24;
    gp0_cmd_source_addr = src;
  }
};

// Evaluates expr (a Python expression over d, without double quotes) on
// each "{" + members + "}" parsed by Python's json module, in one Python run;
// the printed values one per line, or Python's error text.
inline std::string python_json_eval(const std::vector<std::string>& members, const std::string& expr) {
  TempDir dir;
  std::string cmd =
      "python3 -c 'import json,sys\nfor p in sys.argv[2:]:\n d=json.load(open(p)); print(eval(sys.argv[1]))' \"" +
      expr + "\"";
  for (size_t i = 0; i < members.size(); i++) {
    const std::string path = dir.file("members" + std::to_string(i) + ".json");
    if (!kestrom_write_file(path, "{" + members[i] + "}")) return "error: cannot write " + path;
    cmd += " '" + path + "'";
  }
  cmd += " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
// What writer puts into a buffer of each size; each returned length must be
// the text's.
inline std::vector<std::string> written_members(int (*writer)(char*, int), std::initializer_list<int> sizes) {
  std::vector<std::string> docs;
  for (int size : sizes) {
    std::vector<char> buf((size_t)size);
    const int len = writer(buf.data(), size);
    EXPECT_EQ(len, (int)std::strlen(buf.data())) << size;
    docs.push_back(buf.data());
  }
  return docs;
}

inline std::string python_json_eval(const std::string& members, const std::string& expr) {
  return python_json_eval(std::vector<std::string>{members}, expr);
}
