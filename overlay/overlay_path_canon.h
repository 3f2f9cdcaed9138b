#pragma once
// Paths of the overlay cache: comparison the way the cache index compares
// them, canonical paths of open files, and the test that a path lies under
// the canonical cache root.
#include <cstddef>

// Equal byte for byte (the file system tells letter case apart).
int cache_path_equal(const char* a, const char* b);
// 1 when some component of path (split at "/", empty ones skipped) equals
// name byte for byte.
int path_component_eq(const char* path, const char* name);

// 1 and the canonical path of an existing file or folder in buf, else 0.
int overlay_path_canonicalize(const char* path, char* buf, size_t size);
// The same for an open descriptor: the final path the system resolves it
// to, at most 1,023 characters.
int overlay_path_canonicalize_handle(int fd, char* buf, size_t size);

// 1 when path lies under root: trailing separators of the root ignored,
// compared byte for byte, a separator right after the root in path.
// A root made only of separators matches every path that begins with one.
int overlay_path_under_root(const char* root, const char* path);
