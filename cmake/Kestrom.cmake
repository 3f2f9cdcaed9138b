# Project-wide compile options and the helpers every folder uses.

set(KESTROM_WARNINGS -Wall -Wextra)
if(KESTROM_WERROR)
  list(APPEND KESTROM_WARNINGS -Werror)
endif()

# Release: -O2 with assertions off. Sanitize: ASan + UBSan with debug info.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
# The sanitizers' instrumentation makes GCC 12 report false "may be used
# uninitialized" warnings inside libstdc++ (std::regex, std::function).
set(KESTROM_SANITIZE_FLAGS "-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -Wno-maybe-uninitialized")
set(CMAKE_C_FLAGS_SANITIZE "${KESTROM_SANITIZE_FLAGS}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_SANITIZE "${KESTROM_SANITIZE_FLAGS}" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined" CACHE STRING "" FORCE)
# Fuzz (clang only, scripts/fuzz.sh): every library carries libFuzzer's
# coverage hooks with ASan + UBSan; the harnesses in tests/fuzz link the
# fuzzer's own main.
set(KESTROM_FUZZ_FLAGS "-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS_FUZZ "${KESTROM_FUZZ_FLAGS}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_FUZZ "${KESTROM_FUZZ_FLAGS}" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_FUZZ "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_FUZZ "-fsanitize=address,undefined" CACHE STRING "" FORCE)

add_library(kestrom_options INTERFACE)
target_compile_options(kestrom_options INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:${KESTROM_WARNINGS}>)
# Sources include each other by path from the repository root: "core/memory.h".
target_include_directories(kestrom_options INTERFACE
  ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/include)
find_package(Threads REQUIRED)
target_link_libraries(kestrom_options INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

# kestrom_subsystem(<name> [DEPS <other subsystems>...] [LIBS <external targets>...]
#                   [EXCLUDE <files>...])
# Builds every .c/.cpp/.S in the calling folder (but the EXCLUDE files, which
# the folder builds into a library of their own) into the static library
# kestrom_<name>, linked to the DEPS libraries. DEPS name the libraries whose
# symbols this one takes, and the libraries form no cycle: a library reaches
# the ones above it only through tables they fill at start-up (the core's
# machine ports, the execution and diagnostics hooks, the disc's and the
# GPU's device ports), checked by scripts/check_library_cycles.sh. A folder
# whose first module has not landed yet still gets a static library, built
# from an empty generated file.
function(kestrom_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/kestrom_${name}_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// ${name}: no modules yet\n")
    endif()
    set(sources ${empty})
  endif()
  set(target kestrom_${name})
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps kestrom_${dep})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC kestrom_options ${deps} ${ARG_LIBS})
endfunction()
