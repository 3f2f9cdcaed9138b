#pragma once
// A program's window read back from the X server: a picture of it taken once
// nothing covers it, and a colour comparison with a tolerance. Include it
// after GoogleTest and the other headers (see x_window.h).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/host/x_window.h"

namespace {

// Tests that show a window and read the X screen back take turns through one
// lock file: run side by side on one X server (CTest starts each test case as
// its own process), their windows cover each other. Held for its lifetime.
class XScreenTurn {
 public:
  XScreenTurn() : fd_(open("/tmp/kestrom-x-screen.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~XScreenTurn() {
    if (fd_ >= 0) close(fd_);
  }
  XScreenTurn(const XScreenTurn&) = delete;
  XScreenTurn& operator=(const XScreenTurn&) = delete;

 private:
  int fd_;
};

struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

inline bool grab(Display* d, Window win, Shot* s) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, win, &a)) return false;
  XImage* img = XGetImage(d, win, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return false;
  s->w = a.width;
  s->h = a.height;
  s->px.resize((size_t)s->w * s->h);
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      const uint32_t r = (uint32_t)((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
      const uint32_t g = (uint32_t)((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
      const uint32_t b = (uint32_t)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
      s->px[(size_t)y * s->w + x] = (r << 16) | (g << 8) | b;
    }
  XDestroyImage(img);
  return true;
}

// True when no viewable window above win (a child of the root) overlaps it:
// other tests share the display, and an X read-back of a covered part of a
// window returns the window on top.
inline bool uncovered(Display* d, Window win) {
  XWindowAttributes mine;
  if (!XGetWindowAttributes(d, win, &mine)) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  bool above = false, clear = true;
  for (unsigned i = 0; i < n && clear; ++i) {
    if (children[i] == win) {
      above = true;
      continue;
    }
    XWindowAttributes a;
    if (!above || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    const bool apart = a.x >= mine.x + mine.width || mine.x >= a.x + a.width || a.y >= mine.y + mine.height ||
                       mine.y >= a.y + a.height;
    if (!apart) clear = false;
  }
  if (children) XFree(children);
  return above && clear;
}

// Raises the window and reads it back once nothing covers it from before the
// read to after it and the program has drawn into it again since it was
// uncovered (its centre is not the black an uncovered window starts with;
// every picture of these tests has colour there). Up to 20 s. A window of the
// test's own process is drawn again by redraw after each raise.
inline bool grab_uncovered(Display* d, Window win, Shot* s, void (*redraw)() = nullptr) {
  bool grabbed = false;
  for (int attempt = 0; attempt < 40; ++attempt) {
    XRaiseWindow(d, win);
    XSync(d, False);
    usleep(500000);  // a loaded machine may present only a few frames a second
    if (redraw) redraw();
    XSync(d, False);
    if (!uncovered(d, win) || !grab(d, win, s) || !uncovered(d, win)) continue;
    grabbed = true;
    if (s->at(s->w / 2, s->h / 2) != 0) return true;
  }
  return grabbed;
}

inline bool near(uint32_t got, uint32_t want, int tol) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = (int)((got >> shift) & 0xFF), b = (int)((want >> shift) & 0xFF);
    if (std::abs(a - b) > tol) return false;
  }
  return true;
}

}  // namespace
