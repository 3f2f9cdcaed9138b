// Debug commands that take pictures of what the console shows: PNG
// screenshots of the display area at native or internal resolution, of the
// widescreen surface, of a fixed VRAM band; and the display ring, the last 64
// frames' displayed pictures and VRAM copies, with its per-frame record.
// Every file goes to a path inside the working folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_gl_renderer.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vk_renderer.h"
#include "gpu/ws_mode.h"

namespace {

constexpr uint32_t kShotMaxW = 640;
constexpr uint32_t kShotMaxH = 512;
constexpr uint32_t kBandW = 512;
constexpr uint32_t kBandH = 240;
// Four bytes a word make this a 16 MiB buffer, room for a 2048 x 2048 surface.
constexpr uint32_t kWideScratchWords = 4194304;

// A slot takes 640 * 256 picture words and 524288 VRAM words, 1376256 bytes, so 64 slots need 84
// MiB.
constexpr uint32_t kRingSlots = 64;
constexpr uint32_t kRingMaxW = 640;
constexpr uint32_t kRingMaxH = 256;
constexpr uint32_t kVramWords = 1024 * 512;

// Describes what the slot's pixel block holds. The slot number is frame % kRingSlots, so the
// stored frame is needed to tell apart frames that share a slot.
struct RingSlot {
  uint32_t frame;
  uint16_t width, height;
  uint8_t depth24;
  uint8_t valid;
};

RingSlot s_ring[kRingSlots];
// The pictures and VRAM copies of all slots, one block allocated on first use.
uint16_t* s_ring_pixels = nullptr;

// Slots lie 688128 words apart, picture first and VRAM copy behind it: slot 1 has its picture at
// word 688128 and its VRAM at 851968. Both helpers need s_ring_pixels to be allocated already.
uint16_t* slot_picture(uint32_t slot) { return s_ring_pixels + (size_t)slot * (kRingMaxW * kRingMaxH + kVramWords); }
uint16_t* slot_vram(uint32_t slot) { return slot_picture(slot) + kRingMaxW * kRingMaxH; }

bool display_off(const GpuDisplayInfo& d) { return d.display_disabled || d.width == 0 || d.lines == 0; }

// The display and its picture size capped for a screenshot; false after
// answering "display disabled".
bool shown_display(int id, GpuDisplayInfo* d, uint32_t* w, uint32_t* h) {
  gpu_get_display_info(d);
  if (display_off(*d)) {
    debug_send_error(id, "display disabled");
    return false;
  }
  *w = d->width < kShotMaxW ? d->width : kShotMaxW;
  *h = d->lines < kShotMaxH ? d->lines : kShotMaxH;
  return true;
}

// Renderer words 0x00RRGGBB to packed RGB bytes; null when out of memory.
uint8_t* pack_rgb(const uint32_t* words, size_t count) {
  // The extra byte keeps the size above zero, since malloc(0) may return null and that would look
  // like a failed allocation.
  uint8_t* rgb = (uint8_t*)malloc(count * 3 + 1);
  if (!rgb) return nullptr;
  for (size_t i = 0; i < count; i++) {
    // The word 0x00123456 becomes the bytes 0x12, 0x34, 0x56; the top byte is dropped.
    rgb[3 * i] = (uint8_t)(words[i] >> 16);
    rgb[3 * i + 1] = (uint8_t)(words[i] >> 8);
    rgb[3 * i + 2] = (uint8_t)words[i];
  }
  return rgb;
}

// Writes rgb (freed here) as a PNG at path; 1 with the path escaped for the
// answer (1,024 bytes) when written, 0 when an error was answered.
int save_rgb(int id, const char* path, uint8_t* rgb, uint32_t w, uint32_t h, char* escaped) {
  // Taking null here lets callers pass on the result of pack_rgb or display_rgb unchecked.
  if (!rgb) {
    debug_send_error(id, "alloc failed");
    return 0;
  }
  const int ok = debug_write_png(id, path, rgb, w, h);
  free(rgb);
  // On failure escaped stays unwritten, so a caller must return without using it.
  if (ok) json_escape_string(escaped, path);
  return ok;
}

// Writes renderer words as a PNG and answers "path, width, height" plus tail
// (a JSON fragment, may be empty); errors are answered as they come.
void write_words(int id, const char* path, const uint32_t* words, uint32_t w, uint32_t h, const char* tail) {
  char escaped[1024];
  if (!save_rgb(id, path, pack_rgb(words, (size_t)w * h), w, h, escaped)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u%s}", id, escaped, w, h, tail);
}

// The w x h pixels of a display description as the display shows them;
// null when out of memory.
uint8_t* display_rgb(const GpuDisplayInfo& d, uint32_t w, uint32_t h) {
  uint8_t* rgb = (uint8_t*)malloc((size_t)w * h * 3 + 1);
  if (!rgb) return nullptr;
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      // Rows are packed without padding: with w = 320, pixel (2, 1) starts at byte (320 + 2) * 3 =
      // 966.
      uint8_t* p = rgb + ((size_t)y * w + x) * 3;
      gpu_display_pixel_rgb(&d, x, y, &p[0], &p[1], &p[2]);
    }
  }
  return rgb;
}

// A held slot of frame, or null after answering why not.
const RingSlot* ring_slot(int id, int frame, bool picture) {
  if (!s_ring_pixels) {
    debug_send_error(id, "display ring not started");
    return nullptr;
  }
  // Frames 66, 130 and 194 share slot 2, so asking for 130 succeeds only while that slot still
  // names 130. The callers have already refused negative frames.
  const RingSlot& s = s_ring[(uint32_t)frame % kRingSlots];
  if (!s.valid || s.frame != (uint32_t)frame) {
    debug_send_error(id, "frame not in display ring");
    return nullptr;
  }
  // The ring stores w 16-bit words a row, but 24-bit pixels take three bytes: 320 of them need 480
  // words, so the stored picture is incomplete. The VRAM copy does not have this limit, and
  // callers wanting only that pass false.
  if (picture && s.depth24) {
    debug_send_error(id, "frame is 24bpp scanout (unsupported)");
    return nullptr;
  }
  return &s;
}

// Reads the environment once and keeps the answer, so later changes to the variable have no
// effect. The ring is on unless the value starts with '0'; an unset or empty variable leaves it
// on.
int display_ring_enabled(void) {
  static int s_enabled = -1;
  if (s_enabled < 0) {
    const char* v = getenv("PSX_DISPLAY_RING");
    s_enabled = v && v[0] == '0' ? 0 : 1;
  }
  return s_enabled;
}

}  // namespace

// --- Screenshots -------------------------------------------------------------

void cmd_screenshot(int id, const char* req) {
  // cmd_wide_shot answers an error when either condition fails, so testing both here makes the
  // plain command fall back to the native picture instead.
  if (gr_wide_supported() && ws_nw_extra() > 0) {
    cmd_wide_shot(id, req);
  } else {
    cmd_screenshot_file(id, req);
  }
}

void cmd_screenshot_file(int id, const char* req) {
  char path[512];
  if (!debug_require_path(id, req, "path", "psx_screenshot.png", path, sizeof path)) return;
  GpuDisplayInfo d{};
  uint32_t w = 0, h = 0;
  if (!shown_display(id, &d, &w, &h)) return;
  // The renderers must be synced before display_rgb reads the pixels below; a 24-bit display skips
  // this.
  if (!d.is_24bit) {
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
  }
  char escaped[1024];
  if (!save_rgb(id, path, display_rgb(d, w, h), w, h, escaped)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, escaped, w, h);
}

void cmd_screenshot_hires(int id, const char* req) {
  char path[512];
  if (!debug_require_path(id, req, "path", "psx_screenshot_hires.png", path, sizeof path)) return;
  GpuDisplayInfo d{};
  uint32_t w = 0, h = 0;
  if (!shown_display(id, &d, &w, &h)) return;
  if (d.is_24bit) {
    debug_send_error(id, "24bpp scanout (unsupported)");
    return;
  }
  int s = gr_scale();
  // A scale of zero or less would give an empty or wrapped size below.
  if (s <= 0) s = 1;
  // A 320 x 240 display at scale 4 gives 1280 x 960, so 1228800 words are allocated.
  uint32_t W = (uint32_t)s * w, H = (uint32_t)s * h;
  uint32_t* words = (uint32_t*)calloc((size_t)W * H, sizeof(uint32_t));
  if (!words) {
    debug_send_error(id, "alloc failed");
    return;
  }
  const int got = gr_render_display_hires(words, (int)(W * 4), (int)d.x, (int)d.y, (int)w, (int)h);
  // Anything short of the full pixel count is taken as failure. The native picture reuses the same
  // buffer, which is large enough because s was at least 1, and W and H shrink with it so that the
  // PNG and the answer carry the real size.
  if (got < (int)(W * H)) {
    // No internal-resolution surface: the native picture.
    s = 1;
    W = w;
    H = h;
    if (gr_render_display(words, (int)(w * 4), (int)d.x, (int)d.y, (int)w, (int)h) < (int)(w * h)) {
      free(words);
      debug_send_error(id, "no display surface");
      return;
    }
  }
  char tail[32];
  // After the fallback this reports 1, which tells the client that it did not get an enlarged
  // picture.
  snprintf(tail, sizeof tail, ",\"scale\":%d", s);
  write_words(id, path, words, W, H, tail);
  free(words);
}

void cmd_wide_shot(int id, const char* req) {
  char path[512];
  if (!debug_require_path(id, req, "path", "psx_wide.png", path, sizeof path)) return;
  gl_renderer_sync_cpu();
  if (!gr_wide_supported()) {
    debug_send_error(id, "active backend has no wide compositor");
    return;
  }
  const int extra = ws_nw_extra();
  // Refusing zero and negative values here also keeps the unsigned cast in the width below from
  // wrapping.
  if (extra <= 0) {
    debug_send_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
    return;
  }
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  // Uses the bare test rather than shown_display, so the 640 x 512 cap does not apply to wide
  // pictures.
  if (display_off(d)) {
    debug_send_error(id, "display disabled");
    return;
  }
  int s = gr_scale();
  if (s <= 0) s = 1;
  // Extra columns are native pixels and are scaled with the rest: width 320, extra 106, 240 lines
  // and scale 2 give 852 x 480.
  const uint32_t W = (uint32_t)s * (d.width + (uint32_t)extra), H = (uint32_t)s * d.lines;
  uint32_t* words = (uint32_t*)calloc((size_t)W * H, sizeof(uint32_t));
  if (!words) {
    debug_send_error(id, "alloc failed");
    return;
  }
  if (gr_render_wide_display(words, (int)(W * 4), (int)d.x, (int)d.y, (int)d.lines) <= 0) {
    free(words);
    debug_send_error(id, "no wide surface for displayed buffer");
    return;
  }
  write_words(id, path, words, W, H, "");
  free(words);
}

void cmd_wide_full(int id, const char* req) {
  char path[512];
  if (!debug_require_path(id, req, "path", "psx_wide_full.png", path, sizeof path)) return;
  const int base_x = json_get_int(req, "base_x", 0);
  gl_renderer_sync_cpu();
  // The surface size is known only after the dump, which reports it through w and h, so the buffer
  // is a fixed maximum whose capacity is passed along.
  uint32_t* words = (uint32_t*)malloc((size_t)kWideScratchWords * sizeof(uint32_t));
  if (!words) {
    debug_send_error(id, "alloc failed");
    return;
  }
  int w = 0, h = 0;
  if (gr_wide_dump_full(words, (int)kWideScratchWords, &w, &h, base_x) <= 0 || w <= 0 || h <= 0) {
    free(words);
    debug_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    return;
  }
  write_words(id, path, words, (uint32_t)w, (uint32_t)h, "");
  free(words);
}

void cmd_dump_buffer(int id, const char* req) {
  char path[512];
  if (!debug_require_path(id, req, "path", "psx_buffer.png", path, sizeof path)) return;
  const int y = json_get_int(req, "y", 0);
  gl_renderer_sync_cpu();
  vk_renderer_sync_cpu();
  // A hand-made description stands in for the real display, so this works even while the display
  // is disabled. The fields left at zero make the band start at x = 0 and be read as 15-bit
  // pixels.
  GpuDisplayInfo band{};
  band.y = (uint32_t)y;
  band.width = kBandW;
  band.lines = kBandH;
  band.height = kBandH;
  char escaped[1024];
  if (!save_rgb(id, path, display_rgb(band, kBandW, kBandH), kBandW, kBandH, escaped)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, escaped, y);
}

// --- Display ring --------------------------------------------------------------

void debug_display_ring_record(uint32_t frame) {
  if (!display_ring_enabled()) return;
  if (!s_ring_pixels) {
    // If this fails the pointer stays null, and the next recorded frame tries again.
    s_ring_pixels = (uint16_t*)calloc((size_t)kRingSlots * (kRingMaxW * kRingMaxH + kVramWords), sizeof(uint16_t));
    if (!s_ring_pixels) return;
  }
  const uint32_t slot = frame % kRingSlots;
  RingSlot& s = s_ring[slot];
  // The slot is claimed and marked invalid before the early returns below. A frame that cannot be
  // recorded therefore never leaves the older frame's picture posing as its own.
  s.frame = frame;
  s.valid = 0;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (display_off(d)) return;
  const uint32_t w = d.width < kRingMaxW ? d.width : kRingMaxW;
  const uint32_t h = d.lines < kRingMaxH ? d.lines : kRingMaxH;
  s.width = (uint16_t)w;
  s.height = (uint16_t)h;
  s.depth24 = d.is_24bit ? 1 : 0;
  // The rectangle must lie wholly inside VRAM: x = 512 with w = 640 ends at 1152 and the frame is
  // not recorded.
  if (d.x + w > 1024 || d.y + h > 512) return;
  uint16_t* picture = slot_picture(slot);
  // The OpenGL renderer's pixels are preferred; if it cannot supply them, they come from the CPU
  // copy. Rows are w words long, not kRingMaxW, and cmd_display_ring_get relies on that.
  if (!gl_renderer_fbo_peek((int)d.x, (int)d.y, (int)w, (int)h, picture)) {
    for (uint32_t y = 0; y < h; y++) {
      for (uint32_t x = 0; x < w; x++) picture[y * w + x] = gpu_vram_peek(d.x + x, d.y + y);
    }
  }
  uint16_t* vram = slot_vram(slot);
  if (!gl_renderer_fbo_peek(0, 0, 1024, 512, vram)) memcpy(vram, gpu_get_vram(), kVramWords * sizeof(uint16_t));
  // Set last, once picture and VRAM copy are both in place.
  s.valid = 1;
}

void cmd_display_ring_stats(int id, const char*) {
  uint32_t valid = 0, oldest = 0, newest = 0;
  if (s_ring_pixels) {
    for (const RingSlot& s : s_ring) {
      if (!s.valid) continue;
      // Slots are not in frame order: after frame 70, slot 6 holds 70 while slot 7 still holds 7.
      // So both ends are searched for, the first valid slot setting them.
      if (valid == 0 || s.frame < oldest) oldest = s.frame;
      if (valid == 0 || s.frame > newest) newest = s.frame;
      valid++;
    }
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
                        id, kRingSlots, valid, oldest, newest);
}

void cmd_display_ring_get(int id, const char* req) {
  const int frame = json_get_int(req, "frame", -1);
  if (frame < 0) {
    debug_send_error(id, "missing frame");
    return;
  }
  char path[512];
  if (!debug_require_path(id, req, "path", nullptr, path, sizeof path)) return;
  const RingSlot* s = ring_slot(id, frame, true);
  if (!s) return;
  const uint32_t w = s->width, h = s->height;
  const uint16_t* picture = slot_picture((uint32_t)frame % kRingSlots);
  uint8_t* rgb = (uint8_t*)malloc((size_t)w * h * 3 + 1);
  // A failed allocation skips the loop, and save_rgb then answers the error.
  for (uint32_t i = 0; rgb && i < w * h; i++) {
    const uint16_t p = picture[i];
    // Five-bit channels move to the top of a byte, red from the lowest bits: 0x7FFF gives 248,
    // 248, 248. Bit 15 is ignored.
    rgb[3 * i] = (uint8_t)((p & 0x1F) << 3);
    rgb[3 * i + 1] = (uint8_t)(((p >> 5) & 0x1F) << 3);
    rgb[3 * i + 2] = (uint8_t)(((p >> 10) & 0x1F) << 3);
  }
  char escaped[1024];
  if (!save_rgb(id, path, rgb, w, h, escaped)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, frame,
                        escaped, w, h);
}

void cmd_display_ring_aux(int id, const char* req) {
  const int frame = json_get_int(req, "frame", -1);
  if (frame < 0) {
    debug_send_error(id, "missing frame");
    return;
  }
  char path[512];
  if (!debug_require_path(id, req, "path", nullptr, path, sizeof path)) return;
  // Comes before fopen, so a frame that is not held leaves no empty file behind.
  if (!ring_slot(id, frame, false)) return;
  FILE* f = fopen(path, "wb");
  if (!f) {
    debug_send_error(id, "cannot open file");
    return;
  }
  // Little-endian words, as the host stores them.
  const uint16_t* vram = slot_vram((uint32_t)frame % kRingSlots);
  // One VRAM row, 1024 words of two bytes; 0x1234 is stored as 0x34, 0x12.
  uint8_t bytes[2048];
  size_t written = 0;
  for (uint32_t row = 0; row < 512; row++) {
    for (uint32_t x = 0; x < 1024; x++) {
      bytes[2 * x] = (uint8_t)vram[row * 1024 + x];
      bytes[2 * x + 1] = (uint8_t)(vram[row * 1024 + x] >> 8);
    }
    written += fwrite(bytes, 1, sizeof bytes, f) / 2;
  }
  // Buffered data may fail to reach the disk only at fclose, so its result counts too. It stands
  // first in the condition so that the file is closed in either case before remove. A complete
  // file has 1048576 bytes.
  if (fclose(f) != 0 || written != kVramWords) {
    remove(path);
    debug_send_error(id, "write failed");
    return;
  }
  char escaped[1024];
  json_escape_string(escaped, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, escaped,
                        (unsigned)written);
}
