#pragma once
// Shard libraries as the platform loads them (dlopen). Opening a library runs
// its initialisers before any of its exports can be checked, so a library is
// opened only when neither it nor any folder from the cache root down to it
// (the folder holding it, for a library outside the cache) is owned by
// another user (root excepted) or writable by group or others; the file
// checked is the file loaded.
#include <cstddef>
#include <cstdio>

// The library's handle, or null with the reason in why (may be null).
void* psx_overlay_posix_library_open(const char* path, char* why, size_t why_size);
// The export's address, or null.
void* psx_overlay_posix_library_symbol(void* handle, const char* name);
void psx_overlay_posix_library_close(void* handle);

// The dynamic symbol table of a mapped library, walked in symbol order.
struct PsxLibraryExports {
  const void* symtab;
  const char* strtab;
  size_t base;  // load address
  unsigned count;
};
// 1 and the table in out, or 0 when the library has no dynamic symbol table.
int psx_overlay_posix_library_exports(void* handle, PsxLibraryExports* out);
// 1 with the name and address of symbol index when it is an export (a
// defined symbol with a name), else 0.
int psx_overlay_posix_library_entry(const PsxLibraryExports* table, unsigned index, const char** name,
                                    void** address);

// Opens a regular file for reading without ever blocking in the open (a
// FIFO named like a cache file cannot hang the scan); null for anything else.
std::FILE* overlay_open_regular_file(const char* path);

// 1 when the file or folder behind fd may be trusted with code; else 0 with
// the reason (naming path) in why.
int overlay_trusted_fd(int fd, const char* path, char* why, size_t why_size);
