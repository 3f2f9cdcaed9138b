# Third-party libraries, all from Debian packages (scripts/setup-debian.sh).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SDL2 REQUIRED)
# The OpenGL renderer takes the OpenGL 1.1 functions from the system library.
set(OpenGL_GL_PREFERENCE LEGACY)
find_package(OpenGL REQUIRED)
find_package(fmt REQUIRED)
find_package(toml11 REQUIRED)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# Dear ImGui with its SDL2 and OpenGL 3 back ends (one static archive that
# takes stb_truetype and stb_rect_pack from libstb).
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)

# stb is header-only; Debian puts it under /usr/include/stb.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(kestrom_stb INTERFACE)
target_include_directories(kestrom_stb INTERFACE ${STB_INCLUDE_DIR})

if(KESTROM_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KESTROM_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
