# Test helpers: GoogleTest executables registered with CTest, and MIPS guest
# fixtures built from our own C and assembly.
include(GoogleTest)

set(KESTROM_FIXTURE_DIR ${PROJECT_BINARY_DIR}/fixtures)
file(MAKE_DIRECTORY ${KESTROM_FIXTURE_DIR})

# kestrom_test(NAME <name> SOURCES <files...> [LIBS <targets...>]
#              [LABELS unit|integration|gl|slow...] [FIXTURES <fixture names...>]
#              [TIMEOUT <seconds>] [PROGRAM] [SERIAL] [LOCK <name>])
# Every GoogleTest case becomes its own CTest test carrying the labels. The
# default test command runs everything but "slow". PROGRAM: the test runs the
# kestrom program as a child, built first and named by KESTROM_BINARY.
function(kestrom_test)
  cmake_parse_arguments(ARG "PROGRAM;SERIAL" "NAME;TIMEOUT;LOCK" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(target test_${ARG_NAME})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kestrom_testkit ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  foreach(fixture IN LISTS ARG_FIXTURES)
    add_dependencies(${target} mips_fixture_${fixture})
  endforeach()
  if(ARG_PROGRAM)
    add_dependencies(${target} kestrom)
    target_compile_definitions(${target} PRIVATE KESTROM_BINARY="$<TARGET_FILE:kestrom>")
  endif()
  # OpenGL tests load Mesa's driver with dlopen and unload it again; its
  # process-lifetime allocations then show in sanitizer builds as leaks from
  # unknown modules, so leak detection is off for them (other checks stay).
  set(props LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  if("gl" IN_LIST ARG_LABELS)
    list(APPEND props ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
  # SERIAL: the test runs with no other test beside it (tests that raise a
  # window and read the X screen back: any other test's window on the same
  # X server can cover theirs).
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # LOCK: tests that share a file outside their own folders (the files beside
  # the test program, which the launcher writes where the game reads them)
  # run one at a time with every test holding the same lock.
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# kestrom_mips_fixture(NAME <name> SOURCES <.c/.S files...> [ROM] [NO_CRT0]
#                      [LINKER_SCRIPT <file>] [CFLAGS <flags...>] [DEPENDS <headers...>])
# Builds ${KESTROM_FIXTURE_DIR}/<name>.elf and wraps it as <name>.exe (PS-X
# EXE), or as <name>.rom (raw 512 KiB ROM image) with ROM. Tests find the
# files through kestrom_fixture_path() in tests/support/fixtures.h.
find_program(KESTROM_MIPS_CC mipsel-linux-gnu-gcc REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KESTROM_MIPS_FLAGS -march=mips1 -mabi=32 -EL -mno-abicalls -fno-pic -G0 -msoft-float
    -nostdlib -ffreestanding -fno-builtin -fno-stack-protector -O1 -Wall)

function(kestrom_mips_fixture)
  cmake_parse_arguments(ARG "ROM;NO_CRT0" "NAME;LINKER_SCRIPT" "SOURCES;CFLAGS;DEPENDS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/fixtures/mips)
  if(ARG_ROM)
    set(kind rom)
  else()
    set(kind exe)
  endif()
  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT ${dir}/${kind}.ld)
  endif()
  set(sources)
  if(NOT ARG_NO_CRT0)
    list(APPEND sources ${dir}/crt0_${kind}.S)
  endif()
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${abs})
  endforeach()
  set(elf ${KESTROM_FIXTURE_DIR}/${ARG_NAME}.elf)
  set(out ${KESTROM_FIXTURE_DIR}/${ARG_NAME}.${kind})
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${KESTROM_MIPS_CC} ${KESTROM_MIPS_FLAGS} ${ARG_CFLAGS} -I${dir}
            -T ${ARG_LINKER_SCRIPT} -static -no-pie -Wl,--build-id=none -o ${elf} ${sources} -lgcc
    DEPENDS ${sources} ${ARG_DEPENDS} ${ARG_LINKER_SCRIPT} ${dir}/rom_init.inc ${dir}/cdrom_guest.h
    COMMENT "MIPS fixture ${ARG_NAME}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/mips_pack.py ${kind} ${elf} ${out}
    DEPENDS ${elf} ${PROJECT_SOURCE_DIR}/scripts/mips_pack.py
    COMMENT "MIPS fixture ${ARG_NAME}.${kind}"
    VERBATIM)
  add_custom_target(mips_fixture_${ARG_NAME} ALL DEPENDS ${out})
endfunction()
