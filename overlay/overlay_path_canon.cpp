/*
 * Compares cache paths as bytes and asks the system for the canonical path of something that
 * exists. The path form only opens a descriptor and passes it to the descriptor form, which
 * resolves its link under /proc/self/fd, so the answer belongs to the file that is open.
 */
#include "overlay/overlay_path_canon.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kFinalPathMax = 1024;

// Linux file names are case-sensitive and "\" is an ordinary character in
// them: paths compare byte for byte, "/" the only separator.
bool is_sep(char c) { return c == '/'; }

}  // namespace

int cache_path_equal(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  return std::strcmp(a, b) == 0;
}

int path_component_eq(const char* path, const char* name) {
  if (path == nullptr || name == nullptr) return 0;
  const size_t n = std::strlen(name);
  for (const char* p = path; *p != '\0';) {
    while (is_sep(*p)) p++;
    const char* start = p;
    while (*p != '\0' && !is_sep(*p)) p++;
    const size_t len = (size_t)(p - start);
    if (len != 0 && len == n && std::memcmp(start, name, n) == 0) return 1;
  }
  return 0;
}

int overlay_path_canonicalize(const char* path, char* buf, size_t size) {
  if (path == nullptr) return 0;
  const int fd = open(path, O_PATH | O_CLOEXEC);  // folders too; no access asked
  if (fd < 0) return 0;
  const int ok = overlay_path_canonicalize_handle(fd, buf, size);
  close(fd);
  return ok;
}

int overlay_path_canonicalize_handle(int fd, char* buf, size_t size) {
  if (fd < 0 || buf == nullptr || size <= 1) return 0;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char resolved[PATH_MAX];
  if (realpath(link, resolved) == nullptr) return 0;
  const size_t len = std::strlen(resolved);
  // A path that does not fit is refused, not cut, and buf is left unchanged.
  if (len == 0 || len >= kFinalPathMax || len + 1 > size) return 0;
  std::memcpy(buf, resolved, len + 1);
  return 1;
}

int overlay_path_under_root(const char* root, const char* path) {
  if (root == nullptr || path == nullptr) return 0;
  size_t n = std::strlen(root);
  while (n > 0 && is_sep(root[n - 1])) n--;
  if (n == 0) return root[0] != '\0' && is_sep(path[0]);
  // With the root "/cache", "/cache/a" passes, but "/cache2/a" and "/cache" itself do not. The
  // prefix match comes first and ensures that path reaches index n.
  return std::strncmp(root, path, n) == 0 && is_sep(path[n]);
}
