// The whole program under a display, driven through the X server the way a
// user drives it: the menu key opens the save-state menu (a save asked for
// there reaches the save-state slots), Escape closes it, and closing the
// window ends the run with 0, the memory cards on disk and the window close
// recorded as the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

// Xlib last: its macros clash with names in GoogleTest.
#include "tests/host/x_window.h"
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

void send_key(Display* d, Window w, KeySym sym, bool press, unsigned state = 0) {
  XEvent e{};
  e.xkey.type = press ? KeyPress : KeyRelease;
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.same_screen = True;
  e.xkey.keycode = XKeysymToKeycode(d, sym);
  e.xkey.state = state;
  XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
  XFlush(d);
  usleep(120000);
}

void tap(Display* d, Window w, KeySym sym, unsigned state = 0) {
  send_key(d, w, sym, true, state);
  send_key(d, w, sym, false, state);
}

void close_window(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

std::string text_of(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path.string(), &bytes)) return {};
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(WindowEndToEnd, MenuKeyOpensTheMenuAndClosingTheWindowExitsZeroWithTheCardsOnDisk) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
  Display* d = XOpenDisplay(nullptr);
  if (!d) GTEST_SKIP() << "cannot open the display";
  XSetErrorHandler(ignore_x_errors);
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const KestromChild child = start_kestrom_child(program, {"--no-launcher", "--bios", kestrom_fixture_path("demo", "rom")},
                                                 {{"SDL_AUDIODRIVER", "dummy"}, {"PSX_HEADLESS", "0"}}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  const bool running = wait_for_child_output(child, {"kestrom: main() entered\n"}, 30000);
  Window w = 0;
  for (int i = 0; running && i < 100 && !w; ++i) {
    w = find_window_of(d, DefaultRootWindow(d), child.pid);
    if (!w) usleep(100000);
  }
  if (!running || !w) {
    const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
    XCloseDisplay(d);
    FAIL() << "no window: " << r.out << r.err;
  }
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XFlush(d);
  usleep(300000);
  // F7 opens the menu; Shift+Enter inside it asks the slots for a save (the
  // demo has no game configuration, so the slots refuse it and the menu
  // stays open); Escape closes it (and does nothing with the menu closed).
  // On a loaded machine the first keys can arrive before the window takes
  // input, so the sequence is tried again when no answer comes.
  bool asked = false;
  for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
    tap(d, w, XK_F7);
    send_key(d, w, XK_Shift_L, true);
    tap(d, w, XK_Return, ShiftMask);
    send_key(d, w, XK_Shift_L, false, ShiftMask);
    asked = wait_for_child_output(child, {"savestate: not configured\n"}, 8000);
    tap(d, w, XK_Escape);
  }
  close_window(d, w);
  const PlatProcessResult r = finish_kestrom_child(child, 0);
  XCloseDisplay(d);
  EXPECT_TRUE(asked) << r.err;
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(text_of(dir.path() / "psx_last_run_report.json").find("\"exit_origin\": \"sdl_window_close\""),
            std::string::npos);
  for (const char* card : {"card1.mcd", "card2.mcd"}) {
    std::error_code ec;
    EXPECT_EQ(fs::file_size(dir.path() / card, ec), 131072u) << card;
  }
}
