#include "overlay/overlay_posix.h"

#include "overlay/overlay_cache.h"
#include "overlay/overlay_path_canon.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

void set_why(char* why, size_t size, const char* text) {
  if (why != nullptr && size > 0) std::snprintf(why, size, "%s", text);
}

// Libraries are loaded through /proc/self/fd/N of the descriptor that was
// checked. The dynamic loader knows a loaded library by that name, so the
// descriptor stays open while the library is: no other library can be
// loaded under the same name meanwhile.
std::mutex s_held_lock;
std::vector<std::pair<void*, int>> s_held;

// Opens the folder `name` inside `at` (or the absolute path when at < 0)
// without following a link, and checks it; -1 with the reason on refusal.
int open_trusted_folder(int at, const char* name, const std::string& shown, char* why, size_t why_size) {
  const int fd = at < 0 ? open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                        : openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    char text[768];
    std::snprintf(text, sizeof text, "cannot open the folder %s: %s", shown.c_str(), std::strerror(errno));
    set_why(why, why_size, text);
    return -1;
  }
  if (!overlay_trusted_fd(fd, shown.c_str(), why, why_size)) {
    close(fd);
    return -1;
  }
  return fd;
}

// 1 when every folder from the top down to the one holding the canonical
// path canon may be trusted and that folder still holds the file st
// describes. The top is the cache root when canon lies under it, else the
// holding folder alone.
int trusted_folders_of(const char* canon, const struct stat& st, char* why, size_t why_size) {
  const std::string path(canon);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    set_why(why, why_size, "not an absolute path");
    return 0;
  }
  const std::string holder = slash == 0 ? std::string("/") : path.substr(0, slash);
  const char* root = overlay_cache_root_canonical_shared();
  std::string top = holder;
  if (root != nullptr && overlay_path_under_root(root, canon)) {
    top = root;
    while (top.size() > 1 && top.back() == '/') top.pop_back();
  }
  int fd = open_trusted_folder(-1, top.c_str(), top, why, why_size);
  std::string shown = top;
  size_t at = top.size();
  while (fd >= 0 && at < slash) {
    const size_t begin = path.find_first_not_of('/', at);
    const size_t end = path.find('/', begin);
    const std::string name = path.substr(begin, end - begin);
    shown += "/" + name;
    const int next = open_trusted_folder(fd, name.c_str(), shown, why, why_size);
    close(fd);
    fd = next;
    at = end;
  }
  if (fd < 0) return 0;
  struct stat held;
  const bool same = fstatat(fd, path.c_str() + slash + 1, &held, AT_SYMLINK_NOFOLLOW) == 0 &&
                    held.st_dev == st.st_dev && held.st_ino == st.st_ino;
  close(fd);
  if (!same) {
    char text[768];
    std::snprintf(text, sizeof text, "not trusted: %s changed while it was being checked", canon);
    set_why(why, why_size, text);
  }
  return same ? 1 : 0;
}

}  // namespace

std::FILE* overlay_open_regular_file(const char* path) {
  const int fd = path != nullptr ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) return nullptr;
  struct stat st;
  std::FILE* f = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) f = fdopen(fd, "rb");
  if (f == nullptr) close(fd);
  return f;
}

int overlay_trusted_fd(int fd, const char* path, char* why, size_t why_size) {
  struct stat st;
  char text[768];
  if (fstat(fd, &st) != 0) {
    std::snprintf(text, sizeof text, "cannot inspect %s: %s", path, std::strerror(errno));
    set_why(why, why_size, text);
    return 0;
  }
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    std::snprintf(text, sizeof text, "not trusted: %s is owned by another user (uid %u); it stays interpreted", path,
                  (unsigned)st.st_uid);
    set_why(why, why_size, text);
    return 0;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::snprintf(text, sizeof text, "not trusted: %s is writable by group or others (mode %03o); it stays interpreted",
                  path, (unsigned)(st.st_mode & 0777));
    set_why(why, why_size, text);
    return 0;
  }
  return 1;
}

void* psx_overlay_posix_library_open(const char* path, char* why, size_t why_size) {
  if (path == nullptr) return nullptr;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
  char text[768];
  if (fd < 0) {
    std::snprintf(text, sizeof text, "cannot open %s: %s", path, std::strerror(errno));
    set_why(why, why_size, text);
    return nullptr;
  }
  // The file is opened once: the checks look at the open file and at every
  // folder above it, and the library loaded is that same open file.
  void* handle = nullptr;
  struct stat st;
  char canon[1024];
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::snprintf(text, sizeof text, "not a regular file: %s", path);
    set_why(why, why_size, text);
  } else if (!overlay_path_canonicalize_handle(fd, canon, sizeof canon)) {
    std::snprintf(text, sizeof text, "cannot resolve the final path of %s", path);
    set_why(why, why_size, text);
  } else if (overlay_trusted_fd(fd, path, why, why_size) && trusted_folders_of(canon, st, why, why_size)) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    handle = dlopen(self, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* err = dlerror();
      std::snprintf(text, sizeof text, "cannot load %s: %s", path, err != nullptr ? err : "unknown error");
      set_why(why, why_size, text);
    }
  }
  if (handle == nullptr) {
    close(fd);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(s_held_lock);
  s_held.emplace_back(handle, fd);
  return handle;
}

void* psx_overlay_posix_library_symbol(void* handle, const char* name) {
  return handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
}

void psx_overlay_posix_library_close(void* handle) {
  if (handle == nullptr) return;
  dlclose(handle);
  std::lock_guard<std::mutex> hold(s_held_lock);
  for (auto it = s_held.begin(); it != s_held.end(); ++it) {
    if (it->first != handle) continue;
    close(it->second);
    s_held.erase(it);
    return;
  }
}

namespace {

// The dynamic loader may have rebased the table addresses already.
size_t rebased(size_t ptr, size_t base) { return ptr < base ? ptr + base : ptr; }

// Symbols a GNU hash table covers: one past the last chain's end.
unsigned gnu_hash_symbol_count(const uint32_t* table) {
  const uint32_t nbuckets = table[0], symoffset = table[1], bloom_words = table[2];
  const uint32_t* buckets = reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(table + 4) +
                                                              bloom_words);
  const uint32_t* chain = buckets + nbuckets;
  uint32_t last = 0;
  for (uint32_t b = 0; b < nbuckets; b++)
    if (buckets[b] > last) last = buckets[b];
  if (last < symoffset) return symoffset;
  while ((chain[last - symoffset] & 1u) == 0) last++;
  return last + 1;
}

}  // namespace

int psx_overlay_posix_library_exports(void* handle, PsxLibraryExports* out) {
  *out = PsxLibraryExports{nullptr, nullptr, 0, 0};
  struct link_map* map = nullptr;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr)
    return 0;
  const size_t base = map->l_addr;
  size_t symtab = 0, strtab = 0, hash = 0, gnu_hash = 0;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; d++) {
    if (d->d_tag == DT_SYMTAB) symtab = rebased(d->d_un.d_ptr, base);
    else if (d->d_tag == DT_STRTAB) strtab = rebased(d->d_un.d_ptr, base);
    else if (d->d_tag == DT_HASH) hash = rebased(d->d_un.d_ptr, base);
    else if (d->d_tag == DT_GNU_HASH) gnu_hash = rebased(d->d_un.d_ptr, base);
  }
  if (symtab == 0 || strtab == 0 || (hash == 0 && gnu_hash == 0)) return 0;
  out->symtab = reinterpret_cast<const void*>(symtab);
  out->strtab = reinterpret_cast<const char*>(strtab);
  out->base = base;
  out->count = hash != 0 ? reinterpret_cast<const uint32_t*>(hash)[1]
                         : gnu_hash_symbol_count(reinterpret_cast<const uint32_t*>(gnu_hash));
  return 1;
}

int psx_overlay_posix_library_entry(const PsxLibraryExports* table, unsigned index, const char** name,
                                    void** address) {
  if (index >= table->count) return 0;
  const ElfW(Sym)& sym = static_cast<const ElfW(Sym)*>(table->symtab)[index];
  if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) return 0;
  *name = table->strtab + sym.st_name;
  *address = reinterpret_cast<void*>(table->base + sym.st_value);
  return 1;
}
