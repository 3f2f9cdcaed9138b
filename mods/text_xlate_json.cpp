// The translation layer's state as JSON for the debug server: statistics, a
// reload, the VRAM patches, the labels and the captured strings. The text is
// always whole JSON: an entry that does not fit is left out with the ones
// after it, and the arrays and objects are still closed.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"

namespace text_xlate {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return text;
}

// A text as the inside of a JSON string.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char c = (unsigned char)ch;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += format("\\u%04x", c);
    } else {
      out += ch;
    }
  }
  return out;
}

const char* flag(bool b) { return b ? "true" : "false"; }

// The caller's buffer: a head and a tail that always fit together, and
// entries between them while each fits whole and `room` bytes remain.
class JsonOut {
 public:
  JsonOut(char* buf, size_t size) : buf_(buf), size_(size) {}

  // Starts the text; false (nothing written) when even head and tail
  // would not fit.
  bool begin(const std::string& head, const std::string& tail) {
    tail_ = tail;
    if (head.size() + tail.size() + 1 > size_) return false;
    append(head);
    return true;
  }

  // Adds one entry (with its separator); false once one is left out, after
  // which none is added.
  bool entry(const std::string& text, size_t room) {
    const size_t sep = count_ ? 1 : 0;
    if (!open_ || size_ - len_ < room || len_ + sep + text.size() + tail_.size() + 1 > size_) {
      open_ = false;
      return false;
    }
    if (sep) append(",");
    append(text);
    ++count_;
    return true;
  }

  int end() {
    append(tail_);
    return (int)len_;
  }

 private:
  void append(const std::string& s) {
    std::memcpy(buf_ + len_, s.data(), s.size());
    len_ += s.size();
    buf_[len_] = '\0';
  }

  char* buf_;
  size_t size_;
  size_t len_ = 0;
  size_t count_ = 0;
  bool open_ = true;
  std::string tail_;
};

int whole(JsonOut& out, const std::string& text) { return out.begin(text, "") ? out.end() : 0; }

int stats(JsonOut& out) {
  size_t labels_patched = 0, messages_patched = 0;
  uint64_t vram_applied = 0;
  for (const GlyphLabel& l : g_glyph_labels) labels_patched += l.patched;
  for (const MsgInplace& m : g_msg_inplace) messages_patched += m.patched;
  for (const VramPatch& v : g_vram_patches) vram_applied += v.applied;
  return whole(out, format("{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,"
                           "\"distinct_captured\":%zu,\"calls\":%" PRIu64 ",\"hits\":%" PRIu64
                           ",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
                           "\"vram_applied\":%" PRIu64 ",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
                           "\"msg_inplace_pending\":%d}",
                           escaped(g_lang).c_str(), flag(g_apply_armed), flag(g_capture_on), g_table.size(),
                           g_inv.size(), g_calls.load(), g_hits.load(), g_glyph_labels.size(), labels_patched,
                           g_glyph_pending.load(), g_vram_patches.size(), vram_applied, g_msg_inplace.size(),
                           messages_patched, g_msg_inplace_pending.load()));
}

int vpatch(JsonOut& out) {
  const int applied_now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
  if (!out.begin(format("{\"applied_now\":%d,\"patches\":[", applied_now), "]}")) return 0;
  for (const VramPatch& p : g_vram_patches) {
    const std::string e =
        format("{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}", p.x, p.y, p.w, p.h, p.applied);
    if (!out.entry(e, 160)) break;
  }
  return out.end();
}

int glyph(JsonOut& out) {
  if (!out.begin("[", "]")) return 0;
  for (const GlyphLabel& l : g_glyph_labels) {
    const std::string e = format("{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", l.addr, l.width,
                                 flag(l.patched)) +
                          escaped(l.text) + "\"}";
    if (!out.entry(e, 256)) break;
  }
  return out.end();
}

int captured(JsonOut& out, bool todo_only) {
  if (!out.begin("[", "]")) return 0;
  for (const auto& [key, c] : g_inv) {
    if (todo_only && c.translated) continue;
    std::string e = format("{\"hash\":\"%016" PRIx64 "\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
                           "\"count\":%" PRIu64 ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                           key, c.addr, c.pc, c.ra, (unsigned)c.length, c.count,
                           c.term == Term::kFfff ? "ffff" : "nul", flag(c.translated));
    for (uint32_t i = 0; i < c.stored; ++i) e += format("%02x", c.bytes[i]);
    e += "\"}";
    if (!out.entry(e, 512)) break;
  }
  return out.end();
}

}  // namespace

}  // namespace text_xlate

using namespace text_xlate;

int text_xlate_debug_json(const char* section, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  buf[0] = '\0';
  const std::string which = section ? section : "stats";
  JsonOut out(buf, (size_t)size);
  std::lock_guard<std::mutex> lock(g_mtx);
  if (which == "reload") {
    load_tables_locked();
    return whole(out, format("{\"reloaded\":true,\"entries\":%zu}", g_table.size()));
  }
  if (which == "stats") return stats(out);
  if (which == "vpatch") return vpatch(out);
  if (which == "glyph") return glyph(out);
  return captured(out, which == "todo");
}
