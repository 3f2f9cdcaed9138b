#include "overlay/overlay_posix.h"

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
#include <string>

namespace {

void set_why(char* why, size_t size, const char* text) {
  if (why != nullptr && size > 0) std::snprintf(why, size, "%s", text);
}

// 1 when the folder holding path may be trusted.
int trusted_folder_of(const char* path, char* why, size_t why_size) {
  const char* slash = std::strrchr(path, '/');
  const std::string dir = slash == nullptr ? std::string(".") : slash == path ? std::string("/")
                                                                               : std::string(path, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    char text[768];
    std::snprintf(text, sizeof text, "cannot open the folder %s: %s", dir.c_str(), std::strerror(errno));
    set_why(why, why_size, text);
    return 0;
  }
  const int ok = overlay_trusted_fd(fd, dir.c_str(), why, why_size);
  close(fd);
  return ok;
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
  // The checks look at the file the descriptor holds and at the folder its
  // final path lies in; that folder admits no other writer, so the final
  // path still names the checked file when it is loaded.
  void* handle = nullptr;
  struct stat st;
  char canon[1024];
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::snprintf(text, sizeof text, "not a regular file: %s", path);
    set_why(why, why_size, text);
  } else if (!overlay_path_canonicalize_handle(fd, canon, sizeof canon)) {
    std::snprintf(text, sizeof text, "cannot resolve the final path of %s", path);
    set_why(why, why_size, text);
  } else if (trusted_folder_of(canon, why, why_size) && overlay_trusted_fd(fd, path, why, why_size)) {
    handle = dlopen(canon, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* err = dlerror();
      std::snprintf(text, sizeof text, "cannot load %s: %s", path, err != nullptr ? err : "unknown error");
      set_why(why, why_size, text);
    }
  }
  close(fd);
  return handle;
}

void* psx_overlay_posix_library_symbol(void* handle, const char* name) {
  return handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
}

void psx_overlay_posix_library_close(void* handle) {
  if (handle != nullptr) dlclose(handle);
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
