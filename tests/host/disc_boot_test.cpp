// Our own boot ROM starts our own demo disc in the real program, the way a
// console BIOS starts a game: drive initialised, ISO 9660 volume, SYSTEM.CNF
// and PSX.EXE read through data-ready interrupts and DMA, the executable
// entered. The demo's main loop counts frames; its counter moving, read over
// the debug port, is the proof that the disc booted. The boot ROM's report
// (boot_info) says how far it got and, on failure, at which step and why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "demo/boot_rom.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitSeconds = 60;

struct BootRun {
  bool up = false;             // the debug server answered
  bool booted = false;         // the demo's frame counter moved
  double seconds = 0;          // from the start of the program to that
  struct boot_info info = {};  // the boot ROM's report at the end
  PlatProcessResult result;
};

class DiscBoot : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(elf32_read(kestrom_fixture_path("disc_boot", "elf"), &rom_, &error)) << error;
    ASSERT_TRUE(elf32_read(kestrom_fixture_path("demo_exe", "elf"), &demo_, &error)) << error;
    program_ = install_kestrom_copy(dir_.path());
  }

  bool read_info(int port, struct boot_info* info) {
    const std::vector<uint8_t> bytes = debug_test_read_ram(port, rom_.symbol("boot_info"), sizeof *info);
    if (bytes.size() != sizeof *info) return false;
    std::memcpy(info, bytes.data(), sizeof *info);
    return true;
  }

  uint32_t demo_frames(int port) {
    const std::vector<uint8_t> b = debug_test_read_ram(port, demo_.symbol("demo_frames"), 4);
    return b.size() == 4 ? b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24 : 0;
  }

  // Runs the program with `args` until the demo runs or the boot ROM gives
  // up; `then` may talk to the running program before it is told to quit.
  template <typename Then>
  BootRun run(std::vector<std::string> args, Then then) {
    BootRun r;
    const int port = debug_test_free_port();
    args.insert(args.begin(), {"--headless", "--bios", kestrom_fixture_path("disc_boot", "rom")});
    args.insert(args.end(), {"--debug-port", std::to_string(port)});
    const Clock::time_point start = Clock::now();
    const KestromChild child = start_kestrom_child(program_, args, {}, dir_.path());
    if (child.pid < 0) {
      ADD_FAILURE() << child.error;
      return r;
    }
    r.up = wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:"}, 30000);
    const Clock::time_point until = start + std::chrono::seconds(kWaitSeconds);
    while (r.up && Clock::now() < until) {
      if (demo_frames(port) > 0) {
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.booted = true;
        break;
      }
      if (read_info(port, &r.info) && r.info.status == BOOT_FAILED) break;
      usleep(10000);
    }
    if (r.up) {
      read_info(port, &r.info);
      if (r.booted) then(port);
      debug_test_request(port, "{\"cmd\":\"quit\",\"id\":9}\n");
    }
    r.result = finish_kestrom_child(child, r.up ? 0 : SIGTERM);
    return r;
  }
  BootRun run(std::vector<std::string> args) {
    return run(std::move(args), [](int) {});
  }

  // A raw disc of one data track holding an ISO 9660 volume of `files`.
  std::string disc_of(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::vector<uint8_t> volume = cdimg::iso9660_image(dir_.path().string(), "BROKEN", files);
    const std::string path = dir_.file(name);
    EXPECT_TRUE(kestrom_write_file(path, cdimg::cooked_to_raw(volume, 2)));
    return path;
  }

  std::string report(const BootRun& r) const {
    char text[160];
    std::snprintf(text, sizeof text, "boot_info: status %08X step %u error %u detail %08X\n", r.info.status,
                  r.info.step, r.info.error, r.info.detail);
    return text + r.result.out + r.result.err;
  }

  TempDir dir_;
  fs::path program_;
  Elf32Image rom_, demo_;
};

}  // namespace

// The demo disc as a cue sheet with its raw .bin, and as a CHD, boots to
// the demo's main loop. The drive sees both tracks, the data track and the
// audio track; the boot ROM read SYSTEM.CNF's settings and entered the
// executable's own entry point.
TEST_F(DiscBoot, TheBootRomStartsTheDemoDiscFromCueAndChd) {
  for (const char* ext : {"cue", "chd"}) {
    const std::string disc = kestrom_fixture_path("demo_disc", ext);
    if (!fs::exists(disc)) {
      ADD_FAILURE() << disc << " was not built (genisoimage and chdman make it)";
      continue;
    }
    const BootRun r = run({"--disc", disc});
    ASSERT_TRUE(r.up) << report(r);
    EXPECT_TRUE(r.booted) << ext << "\n" << report(r);
    EXPECT_EQ(r.info.status, BOOT_STARTED) << ext << "\n" << report(r);
    EXPECT_EQ(r.info.first_track, 1u) << ext;
    EXPECT_EQ(r.info.last_track, 2u) << ext;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.info.getid) + 4, 4), "SCEA") << ext;
    EXPECT_EQ(r.info.tcb, 4u) << ext;
    EXPECT_EQ(r.info.event, 0x10u) << ext;  // SYSTEM.CNF's numbers are hexadecimal
    EXPECT_EQ(r.info.stack, 0x801FFF00u) << ext;
    EXPECT_EQ(r.info.exe_pc, demo_.entry) << ext;
    EXPECT_EQ(r.info.exe_addr, 0x80010000u) << ext;
    // The volume descriptor, the path table, the root directory (for each of
    // the two files), SYSTEM.CNF, the executable's header and its body.
    EXPECT_EQ(r.info.sectors, 6u + r.info.exe_size / 2048u) << ext;
    EXPECT_EQ(r.result.exit_code, 0) << report(r);
    std::printf("[ disc boot ] %s: the demo's main loop ran %.2f s after the program started\n", ext, r.seconds);
  }
}

// The CD read log names, for each sector a transfer took, the sector that
// reached RAM: the bytes at its destination (read back over the debug port)
// are that sector's data on the disc image and not its neighbour's, also
// within a streamed read where the Setloc target is the first sector only.
TEST_F(DiscBoot, TheReadLogNamesTheSectorsThatReachedRam) {
  const std::string bin = kestrom_fixture_path("demo_disc", "bin");
  std::vector<std::string> files;
  std::string log;
  const BootRun r = run({"--disc", kestrom_fixture_path("demo_disc", "cue")}, [&](int port) {
    log = debug_test_request(port, "{\"cmd\":\"cd_read_log\",\"id\":1,\"tail\":4096}\n");
    const std::regex entry(R"re(\{"lba":(\d+),"dest":"0x([0-9A-F]{8})","size":(\d+)\})re");
    for (std::sregex_iterator it(log.begin(), log.end(), entry), end; it != end; ++it) {
      const uint32_t dest = (uint32_t)std::stoul((*it)[2].str(), nullptr, 16);
      const uint32_t size = (uint32_t)std::stoul((*it)[3].str());
      const std::vector<uint8_t> ram = debug_test_read_ram(port, 0x80000000u | dest, size);
      const std::string name =
          dir_.file("ram" + std::to_string(files.size()) + "_" + (*it)[2].str() + "_" + (*it)[1].str() + ".bin");
      std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(ram.data()), (std::streamsize)ram.size());
      files.push_back(name);
    }
  });
  ASSERT_TRUE(r.booted) << report(r);
  ASSERT_GE(files.size(), 6u) << log;
  // For each logged sector: does RAM hold it, or one of its neighbours instead?
  files.insert(files.begin(), bin);
  const std::string script = R"(import sys
img = open(sys.argv[1], 'rb').read()
def data(lba):
    raw = img[lba * 2352:(lba + 1) * 2352]
    if len(raw) < 2352:
        return None
    return raw[16:16 + 2048] if raw[15] == 1 else raw[24:24 + 2048]
held, wrong, prev = 0, [], None
for path in sys.argv[2:]:
    lba = int(path.rsplit('_', 1)[1].split('.')[0])
    dest = int(path.rsplit('_', 2)[1], 16)
    # A streamed read into one buffer after another delivers one sector
    # after another.
    if prev and dest == prev[1] + 2048 and lba != prev[0] + 1:
        wrong.append(lba)
    prev = (lba, dest)
    ram = open(path, 'rb').read()
    if ram == data(lba)[:len(ram)]:
        held += 1
    elif any(data(n) is not None and ram == data(n)[:len(ram)] for n in (lba - 2, lba - 1, lba + 1, lba + 2)):
        wrong.append(lba)
print(held >= 4, wrong)
)";
  EXPECT_EQ(run_python(dir_.file("sectors.py"), script, files), "True []") << log;
}

// The run script's run: the demo's game configuration gives it save-state
// slots, keyed by the demo's entry PC; a save over the debug port writes
// the slot file.
TEST_F(DiscBoot, TheDemoGameConfigurationGivesTheRunSaveStates) {
  const std::string config = kestrom_fixture_path("demo_game", "toml");
  std::string status;
  const BootRun r = run({"--game", config, "--disc", kestrom_fixture_path("demo_disc", "cue")}, [&](int port) {
    debug_test_request(port, "{\"cmd\":\"savestate\",\"id\":7,\"op\":\"save\",\"slot\":1}\n");
    for (int i = 0; i < 500 && status.find("\"pending\":0") == std::string::npos; ++i) {
      usleep(20000);
      status = debug_test_request(port, "{\"cmd\":\"savestate_status\",\"id\":8}\n");
    }
  });
  ASSERT_TRUE(r.booted) << report(r);
  EXPECT_EQ(r.info.status, BOOT_STARTED) << report(r);
  EXPECT_NE(status.find("\"last_ok\":1"), std::string::npos) << status;
  EXPECT_EQ(r.result.err.find("savestate: not configured"), std::string::npos) << r.result.err;
  EXPECT_NE(r.result.err.find("state_80010000_slot01.pst"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.result.err.find("Disc Image Warning"), std::string::npos) << r.result.err;
}

// A disc the boot ROM cannot start leaves its report at the step that
// failed, with the reason.
TEST_F(DiscBoot, ABrokenDiscStopsTheBootAtTheStepThatFailed) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    uint32_t step;
    uint32_t error;
  };
  const Row rows[] = {
      {"no_cnf.bin", {{"README.TXT", "no SYSTEM.CNF here\n"}}, STEP_SYSTEM_CNF, ERR_NOT_FOUND},
      {"no_boot.bin", {{"SYSTEM.CNF", "TCB = 4\r\nEVENT = 10\r\n"}}, STEP_BOOT_LINE, ERR_NO_BOOT_LINE},
      {"no_exe.bin", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}}, STEP_EXE_FILE, ERR_NOT_FOUND},
      {"not_exe.bin",
       {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"MAIN.EXE", std::string(4096, 'x')}},
       STEP_EXE_HEADER,
       ERR_NOT_PSX_EXE},
  };
  for (const Row& row : rows) {
    const BootRun r = run({"--disc", disc_of(row.name, row.files)});
    ASSERT_TRUE(r.up) << report(r);
    EXPECT_FALSE(r.booted) << row.name;
    EXPECT_EQ(r.info.status, BOOT_FAILED) << row.name << "\n" << report(r);
    EXPECT_EQ(r.info.step, row.step) << row.name << "\n" << report(r);
    EXPECT_EQ(r.info.error, row.error) << row.name << "\n" << report(r);
  }
}
