// The screenshot, display-ring and OpenGL debug commands against the GPU of
// this process: requests come from a client thread and are served on the
// test's own thread, which owns the OpenGL context as the emulation thread
// does. The GPU is programmed straight through its ports; pictures are read
// back by Python, expected values worked out from the commands sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu_state.h"
#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug_server/server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gl_renderer.h"
#include "gpu/gpu_render.h"
#include "gpu/ws_config.h"
#include "gpu/ws_mode.h"
#include "tests/debug_server/in_process_server.h"
#include "tests/debug_server/py_checks.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

// A 320 x 240 15-bit display at VRAM (0, 0) with three bands filled.
void show_bands() {
  gpu_write_gp1(0x00000000);
  gpu_write_gp1(0x08000001);  // 320 x 240, NTSC, 15-bit
  gpu_write_gp1(0x06C60260);
  gpu_write_gp1(0x07040010);  // lines 16 to 256
  gpu_write_gp1(0x05000000);
  gpu_write_gp0(0xE3000000);
  gpu_write_gp0(0xE4000000 | (239u << 10) | 319u);
  const uint32_t colours[3] = {0x0000F8, 0x00F800, 0xF80000};
  for (uint32_t band = 0; band < 3; band++) {
    gpu_write_gp0(0x02000000 | colours[band]);
    gpu_write_gp0((band * 80) << 16);
    gpu_write_gp0((80u << 16) | 320u);
  }
  gpu_write_gp1(0x03000000);
}

// The banded picture at scale s as 15-bit words.
std::vector<uint16_t> bands(int s) {
  std::vector<uint16_t> px((size_t)320 * s * 240 * s);
  for (size_t i = 0; i < px.size(); i++) {
    const size_t row = i / (320 * (size_t)s);
    px[i] = row < 80u * s ? kRed : row < 160u * s ? kGreen : kBlue;
  }
  return px;
}

// No poller: this thread serves the requests (ask).
class GpuCommands : public InProcessServer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(cwd_, sizeof cwd_));
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gpu_init();
    start_server();
  }
  void TearDown() override {
    InProcessServer::TearDown();
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    if (window_) {
      gl_renderer_shutdown();
      gr_set_backend(GR_BACKEND_SOFTWARE);
      SDL_DestroyWindow(window_);
      SDL_Quit();
    }
    gr_set_scale(1);
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(chdir(cwd_), 0);
  }
  // The client asks on its own thread; this thread serves, as the emulation
  // thread does.
  std::string ask(const std::string& line) {
    std::atomic<bool> done{false};
    std::string answer;
    std::thread client([&] {
      answer = InProcessServer::ask(line);
      done = true;
    });
    while (!done) {
      debug_server_poll();
      usleep(100);
    }
    client.join();
    return answer;
  }
  // The OpenGL renderer at the given scale on a window of its own; false when
  // this machine has no OpenGL 3.3 context.
  bool start_gl(int scale) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("kestrom debug gl", 0, 0, 64, 64, SDL_WINDOW_OPENGL);
    if (!window_) return false;
    gr_set_backend(GR_BACKEND_OPENGL);
    gr_set_scale(scale);
    gpu_init();
    testing::internal::CaptureStdout();
    const int ok = gl_renderer_init_context(window_);
    testing::internal::GetCapturedStdout();
    return ok == 1;
  }

  char cwd_[4096] = {0};
  SDL_Window* window_ = nullptr;
};

TEST_F(GpuCommands, OpenGlAtScaleTwoShootsTheInternalResolutionAndMatchesItsCpuCopy) {
  if (!start_gl(2)) GTEST_SKIP() << "no OpenGL 3.3 context";
  show_bands();
  EXPECT_EQ(ask(R"({"cmd":"screenshot_hires","id":1})"),
            "{\"id\":1,\"ok\":true,\"path\":\"psx_screenshot_hires.png\",\"width\":640,\"height\":480,\"scale\":2}\n");
  write_words_le("bands2.bin", bands(2));
  EXPECT_EQ(python(dir_.path(), kPngCheck, {"psx_screenshot_hires.png", "bands2.bin", "widen"}), "640x480 0");
  // The fills went to the OpenGL VRAM only; the CPU copy lags until a read
  // needs it.
  const std::string before = ask(R"({"cmd":"gl_vram_diff","id":2})");
  EXPECT_EQ(before.rfind("{\"id\":2,\"ok\":true,\"mismatches\":76800,\"bbox\":[0,0,319,239],\"gpu_dirty\":1,"
                         "\"samples_xy_fbo_cpu\":[[0,0,\"0x001F\",\"0x0000\"],",
                         0),
            0u)
      << before;
  // screenshot_file brings the CPU copy up to date; then both agree.
  EXPECT_EQ(ask(R"({"cmd":"screenshot_file","id":3})"),
            "{\"id\":3,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":320,\"height\":240}\n");
  write_words_le("bands1.bin", bands(1));
  EXPECT_EQ(python(dir_.path(), kPngCheck, {"psx_screenshot.png", "bands1.bin", "shift"}), "320x240 0");
  EXPECT_EQ(ask(R"({"cmd":"gl_vram_diff","id":2})"),
            "{\"id\":2,\"ok\":true,\"mismatches\":0,\"bbox\":[1024,512,-1,-1],\"gpu_dirty\":0,"
            "\"samples_xy_fbo_cpu\":[]}\n");
  const std::string peek = ask(R"({"cmd":"gl_fbo_peek","id":3,"x":318,"y":79,"w":2,"h":2})");
  EXPECT_EQ(peek.rfind("{\"id\":3,\"ok\":true,\"x\":318,\"y\":79,\"w\":2,\"h\":2,", 0), 0u) << peek;
  EXPECT_NE(peek.find("\"hex\":\"001f001f03e003e0\"}"), std::string::npos) << peek;
  EXPECT_EQ(ask(R"({"cmd":"gl_fbo_peek","id":4,"x":1020,"w":8})"),
            "{\"id\":4,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
  const std::string coh = ask(R"({"cmd":"gl_coh_ring","id":5,"n":3,"frame_min":4000000000})");
  EXPECT_EQ(coh.rfind("{\"id\":5,\"ok\":true,\"total\":", 0), 0u) << coh;
  EXPECT_NE(coh.find(",\"events\":[]}"), std::string::npos) << coh;
  // The list stops once fewer than 128 of its (n + 1) x 64 bytes remain: one
  // event never fits, ten do.
  EXPECT_NE(ask(R"({"cmd":"gl_coh_ring","id":6,"n":1})").find("\"events\":[]}"), std::string::npos);
  EXPECT_NE(ask(R"({"cmd":"gl_coh_ring","id":7,"n":10})").find("\"events\":[["), std::string::npos);
}

TEST_F(GpuCommands, NativeWideSixteenTenAtScaleOneWidensTheScreenshot) {
  show_bands();
  s_frame_count = 1000;
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 10, 0, 0, 2);
  // 320 pixels at 16:10 shown where 4:3 would be: 32 more on each side.
  const std::string nw = ask(R"({"cmd":"ws_nw","id":1})");
  EXPECT_NE(nw.find("\"mode\":2,\"nw_extra\":64}"), std::string::npos) << nw;
  EXPECT_EQ(ask(R"({"cmd":"screenshot","id":2})"),
            "{\"id\":2,\"ok\":true,\"path\":\"psx_wide.png\",\"width\":384,\"height\":240}\n");
  EXPECT_EQ(ask(R"({"cmd":"wide_shot","id":3,"path":"w.png"})"),
            "{\"id\":3,\"ok\":true,\"path\":\"w.png\",\"width\":384,\"height\":240}\n");
  const std::string state = ask(R"({"cmd":"gpu_state","id":4})");
  EXPECT_NE(state.find("\"mode\":2,\"nw_extra\":64,"), std::string::npos) << state;
}

TEST_F(GpuCommands, ScreenshotSizesFollowTheDisplayAndItsDepth) {
  const std::string shot = R"({"cmd":"screenshot_file","id":1})", hires = R"({"cmd":"screenshot_hires","id":1})";
  const std::string disabled = "{\"id\":1,\"ok\":false,\"error\":\"display disabled\"}\n";
  EXPECT_EQ(ask(shot), disabled);  // after the reset the display is off
  EXPECT_EQ(ask(hires), disabled);
  EXPECT_FALSE(fs::exists("psx_screenshot.png"));
  show_bands();
  // 640-pixel mode over a 2,816-clock range would be 704 pixels: capped at 640.
  gpu_write_gp1(0x08000003);
  gpu_write_gp1(0x06000000 | (3424u << 12) | 608u);
  EXPECT_EQ(ask(shot), "{\"id\":1,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":640,\"height\":240}\n");
  // A 24-bit display: the native shot reads its bytes, the hires one refuses.
  gpu_write_gp1(0x06C60260);
  gpu_write_gp1(0x08000011);
  EXPECT_EQ(ask(shot), "{\"id\":1,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":320,\"height\":240}\n");
  EXPECT_EQ(ask(hires), "{\"id\":1,\"ok\":false,\"error\":\"24bpp scanout (unsupported)\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"screenshot","id":1})"),
            "{\"id\":1,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":320,\"height\":240}\n");
}

TEST_F(GpuCommands, DisplayRingHoldsTheLastSixtyFourFrames) {
  CPUState cpu{};
  debug_server_set_cpu(&cpu);
  show_bands();
  s_frame_count = 0;
  for (int i = 0; i < 70; i++) debug_server_record_frame();  // frames 0 .. 69
  EXPECT_EQ(ask(R"({"cmd":"display_ring_stats","id":1})"),
            "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":64,\"oldest_frame\":6,\"newest_frame\":69}\n");
  EXPECT_EQ(ask(R"({"cmd":"display_ring_get","id":2,"frame":5,"path":"f5.png"})"),
            "{\"id\":2,\"ok\":false,\"error\":\"frame not in display ring\"}\n");
  EXPECT_FALSE(fs::exists("f5.png"));
  EXPECT_EQ(ask(R"({"cmd":"display_ring_get","id":3,"frame":69,"path":"f69.png"})"),
            "{\"id\":3,\"ok\":true,\"frame\":69,\"path\":\"f69.png\",\"width\":320,\"height\":240}\n");
  write_words_le("bands1.bin", bands(1));
  EXPECT_EQ(python(dir_.path(), kPngCheck, {"f69.png", "bands1.bin", "shift"}), "320x240 0");
  // A 24-bit frame has no 15-bit picture, but its VRAM copy is written.
  gpu_write_gp1(0x08000011);
  debug_server_record_frame();  // frame 70
  EXPECT_EQ(ask(R"({"cmd":"display_ring_get","id":4,"frame":70,"path":"f70.png"})"),
            "{\"id\":4,\"ok\":false,\"error\":\"frame is 24bpp scanout (unsupported)\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"display_ring_aux","id":5,"frame":70,"path":"f70.raw"})"),
            "{\"id\":5,\"ok\":true,\"frame\":70,\"path\":\"f70.raw\",\"vram_words\":524288}\n");
  std::vector<uint8_t> raw;
  ASSERT_TRUE(kestrom_read_file("f70.raw", &raw));
  ASSERT_EQ(raw.size(), 1048576u);
  // Row 100, column 5 is green; row 200 blue; beyond the picture untouched 0.
  EXPECT_EQ(raw[(100 * 1024 + 5) * 2] | raw[(100 * 1024 + 5) * 2 + 1] << 8, kGreen);
  EXPECT_EQ(raw[(200 * 1024 + 5) * 2] | raw[(200 * 1024 + 5) * 2 + 1] << 8, kBlue);
  EXPECT_EQ(raw[(300 * 1024 + 5) * 2] | raw[(300 * 1024 + 5) * 2 + 1] << 8, 0);
}

}  // namespace
