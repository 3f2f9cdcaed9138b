// Helpers of the answers: files named by the client, where every path stays
// inside the working folder (the loopback port has no authentication, and any
// local process can reach it) and a file whose writing fails is removed
// before the error is answered; and the growing answer text.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/png_writer.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"

int debug_path_inside_workdir(const char* path) {
  if (!path || !*path || *path == '/') return 0;
  for (const char* p = path; *p;) {
    const char* end = strchr(p, '/');
    const size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return 0;
    p += len;
    if (*p == '/') p++;
  }
  return 1;
}

int debug_require_path(int id, const char* req, const char* key, const char* fallback, char* out, size_t cap) {
  if (!json_get_str(req, key, out, cap)) {
    if (!fallback) {
      char text[64];
      snprintf(text, sizeof text, "missing %s", key);
      debug_send_error(id, text);
      return 0;
    }
    snprintf(out, cap, "%s", fallback);
  }
  if (!debug_path_inside_workdir(out)) {
    debug_send_error(id, "path refused (must be relative to the working folder, without '..')");
    return 0;
  }
  return 1;
}

int debug_write_png(int id, const char* path, const uint8_t* rgb, unsigned width, unsigned height) {
  FILE* f = fopen(path, "wb");
  if (!f) {
    debug_send_error(id, "cannot open file");
    return 0;
  }
  const int ok = png_write_rgb(f, rgb, width, height);
  if (fclose(f) != 0 || !ok) {
    remove(path);
    debug_send_error(id, "png encode failed");
    return 0;
  }
  return 1;
}

void DebugText::add(const char* fmt, ...) {
  if (len + 1 >= cap) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf + len, cap - len, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  len = len + (size_t)n < cap ? len + (size_t)n : cap - 1;
}

int debug_text_open(int id, DebugText* t, size_t cap, const char* error) {
  t->buf = static_cast<char*>(malloc(cap));
  t->cap = cap;
  t->len = 0;
  if (!t->buf) {
    debug_send_error(id, error);
    return 0;
  }
  t->buf[0] = '\0';
  return 1;
}

void debug_text_send(DebugText* t) {
  debug_server_send_line(t->buf);
  free(t->buf);
}
