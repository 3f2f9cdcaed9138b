// Our own boot ROM starts our own demo disc in the real program, the way a
// console BIOS starts a game: drive initialised, ISO 9660 volume, SYSTEM.CNF
// and PSX.EXE read through data-ready interrupts and DMA, the executable
// entered. The demo's main loop counts frames; its counter moving, read over
// the debug port, is the proof that the disc booted. The boot ROM's report
// (boot_info) says how far it got and, on failure, at which step and why.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "demo/boot_rom.h"
#include "disc/chd_reader.h"
#include "disc/chd_reader_map.h"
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

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void put_le32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A state image written again with every section stored uncompressed and
// the CPU record's pc (its 33rd word) replaced. The container: a nine-word
// header whose eighth word counts the records; each record an id, a flag
// (1: a raw length then a zlib stream), a 64-bit length and the payload.
std::vector<uint8_t> with_resume_pc(const std::vector<uint8_t>& image, uint32_t pc) {
  std::vector<uint8_t> out(image.begin(), image.begin() + 36);
  const uint32_t count = le32(&image[28]);
  size_t pos = 36;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = le32(&image[pos]), flag = le32(&image[pos + 4]);
    const uint64_t length = le32(&image[pos + 8]) | (uint64_t)le32(&image[pos + 12]) << 32;
    const uint8_t* payload = &image[pos + 16];
    pos += 16 + length;
    std::vector<uint8_t> raw(payload, payload + length);
    if (flag == 1) {
      uLongf raw_len = le32(payload);
      raw.assign(raw_len, 0);
      EXPECT_EQ(uncompress(raw.data(), &raw_len, payload + 4, static_cast<uLong>(length - 4)), Z_OK) << id;
    }
    if (id == 1)
      for (int b = 0; b < 4; ++b) raw[128 + b] = static_cast<uint8_t>(pc >> (8 * b));
    put_le32(&out, id);
    put_le32(&out, 0);
    put_le32(&out, static_cast<uint32_t>(raw.size()));
    put_le32(&out, 0);
    out.insert(out.end(), raw.begin(), raw.end());
  }
  return out;
}

// The first file called `name` under dir ("" when there is none).
std::string find_file(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name) return it->path().string();
  return {};
}

std::string answer_field(const std::string& answer, const std::string& key) {
  std::smatch m;
  const std::regex re("\"" + key + "\":(\"([^\"]*)\"|[-0-9]+)");
  if (!std::regex_search(answer, m, re)) return {};
  return m[2].matched ? m[2].str() : m[1].str();
}


struct BootRun {
  bool up = false;             // the debug server answered
  bool booted = false;         // the demo's frame counter moved
  double seconds = 0;          // from the start of the program to that
  struct boot_info info = {};  // the boot ROM's report at the end
  PlatProcessResult result;
};

class DiscBoot : public testing::Test {
 protected:
  // Asks for a save or load of `slot` and waits until it was done; the
  // status answer then.
  std::string state_request(int port, const char* op, int slot) {
    const std::string before = debug_test_request(port, "{\"cmd\":\"savestate_status\",\"id\":8}\n");
    const std::string generation = answer_field(before, "generation");
    debug_test_request(port, std::string("{\"cmd\":\"savestate\",\"id\":7,\"op\":\"") + op +
                                 "\",\"slot\":" + std::to_string(slot) + "}\n");
    std::string status;
    for (int i = 0; i < 500; ++i) {
      status = debug_test_request(port, "{\"cmd\":\"savestate_status\",\"id\":8}\n");
      if (answer_field(status, "generation") != generation && answer_field(status, "pending") == "0") break;
      usleep(20000);
    }
    return status;
  }

  uint32_t ram_word(int port, uint32_t addr) {
    const std::vector<uint8_t> b = debug_test_read_ram(port, addr, 4);
    return b.size() == 4 ? le32(b.data()) : 0xFFFFFFFFu;
  }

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

// A slot whose resume address the machine cannot run from is refused whole
// while the demo runs: the answer names the slot file and why, and the RAM,
// the frame counter and the run go on as they were. The genuine slot it was
// made from still loads.
TEST_F(DiscBoot, AStateWithAnImpossibleResumeAddressIsRefusedBeforeAnythingIsApplied) {
  const struct {
    uint32_t pc;
    const char* why;
  } rows[] = {
      {0x00000000u, "address 0"},
      {0x80000080u, "exception vector"},
      {0x1F801800u, "I/O space"},
      {0x80010001u, "not word-aligned"},
      {0xBFC80000u, "past the end of the BIOS ROM"},
      {0x9F000000u, "outside RAM and BIOS ROM"},
  };
  constexpr uint32_t kMarker = 0x80180000u;
  constexpr uint32_t kMarkerValue = 0x5AFE1234u;
  const BootRun r = run({"--game", kestrom_fixture_path("demo_game", "toml"), "--disc",
                         kestrom_fixture_path("demo_disc", "cue")},
                        [&](int port) {
    const uint32_t frames = demo_.symbol("demo_frames");
    ASSERT_EQ(answer_field(state_request(port, "save", 0), "last_ok"), "1");
    const uint32_t saved_frame = ram_word(port, frames);
    const std::string genuine = find_file(dir_.path(), "state_80010000_slot00.pst");
    std::vector<uint8_t> image;
    ASSERT_TRUE(kestrom_read_file(genuine, &image)) << genuine;
    int slot = 1;
    for (const auto& row : rows) {
      char name[64];
      std::snprintf(name, sizeof name, "state_80010000_slot%02d.pst", slot++);
      ASSERT_TRUE(kestrom_write_file((fs::path(genuine).parent_path() / name).string(),
                                     with_resume_pc(image, row.pc)));
    }
    // Far enough past the save that a restart from it would show.
    for (int i = 0; i < 500 && ram_word(port, frames) < saved_frame + 30; ++i) usleep(10000);
    debug_test_request(port, "{\"cmd\":\"write_ram\",\"id\":3,\"addr\":\"0x80180000\",\"val\":\"0x34\"}\n");
    debug_test_request(port, "{\"cmd\":\"write_ram\",\"id\":3,\"addr\":\"0x80180001\",\"val\":\"0x12\"}\n");
    debug_test_request(port, "{\"cmd\":\"write_ram\",\"id\":3,\"addr\":\"0x80180002\",\"val\":\"0xFE\"}\n");
    debug_test_request(port, "{\"cmd\":\"write_ram\",\"id\":3,\"addr\":\"0x80180003\",\"val\":\"0x5A\"}\n");
    ASSERT_EQ(ram_word(port, kMarker), kMarkerValue);
    slot = 1;
    for (const auto& row : rows) {
      char name[64];
      std::snprintf(name, sizeof name, "state_80010000_slot%02d.pst", slot);
      const uint32_t before = ram_word(port, frames);
      const std::string status = state_request(port, "load", slot++);
      EXPECT_EQ(answer_field(status, "last_ok"), "0") << name << ": " << status;
      const std::string failure = answer_field(status, "failure");
      EXPECT_NE(failure.find(name), std::string::npos) << status;
      EXPECT_NE(failure.find(row.why), std::string::npos) << status;
      EXPECT_EQ(ram_word(port, kMarker), kMarkerValue) << name;
      const uint32_t after = ram_word(port, frames);
      EXPECT_GE(after, before) << name;
      bool runs = false;
      for (int i = 0; i < 300 && !runs; ++i, usleep(10000)) runs = ram_word(port, frames) > after;
      EXPECT_TRUE(runs) << name << ": the demo stopped";
    }
    // The slot the crafted ones came from loads, replacing RAM.
    EXPECT_EQ(answer_field(state_request(port, "load", 0), "last_ok"), "1");
    EXPECT_NE(ram_word(port, kMarker), kMarkerValue);
  });
  ASSERT_TRUE(r.booted) << report(r);
  EXPECT_EQ(r.result.exit_code, 0) << report(r);
  EXPECT_EQ(r.result.err.find("FATAL"), std::string::npos) << report(r);
}

// A cue sheet the drive cannot mount gives way to the data track it names,
// whatever that file is called, and the disc boots from it: a two-file dump
// whose audio file is missing, and one-file sheets the reader refuses (an
// INDEX beyond its file, a track number beyond 99, a negative INDEX, INDEX 00
// after INDEX 01).
TEST_F(DiscBoot, ACueThatCannotBeMountedBootsFromTheDataTrackItNames) {
  std::vector<uint8_t> bin;
  ASSERT_TRUE(kestrom_read_file(kestrom_fixture_path("demo_disc", "bin"), &bin));
  std::vector<uint8_t> cue_bytes;
  ASSERT_TRUE(kestrom_read_file(kestrom_fixture_path("demo_disc", "cue"), &cue_bytes));
  // The data track ends where the audio track's first INDEX starts.
  const std::string cue(cue_bytes.begin(), cue_bytes.end());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cue, m, std::regex(R"(TRACK 02 AUDIO\s+INDEX 0[01] (\d\d):(\d\d):(\d\d))"))) << cue;
  const size_t frames = std::stoul(m[1]) * 4500 + std::stoul(m[2]) * 75 + std::stoul(m[3]);
  ASSERT_LT(frames * 2352, bin.size());
  ASSERT_TRUE(kestrom_write_file(dir_.file("Demo (Track 1).bin"),
                                 std::vector<uint8_t>(bin.begin(), bin.begin() + frames * 2352)));
  const std::string data = "FILE \"Demo (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"two files, audio missing",
       data + "FILE \"Demo (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"},
      {"INDEX beyond its file", data + "  TRACK 02 AUDIO\n    INDEX 01 70:00:00\n"},
      {"track 100", data + "  TRACK 100 AUDIO\n    INDEX 01 00:10:00\n"},
      {"negative INDEX", data + "  TRACK 02 AUDIO\n    INDEX 01 -1:00:00\n"},
      {"INDEX 00 after INDEX 01", data + "  TRACK 02 AUDIO\n    INDEX 01 00:12:00\n    INDEX 00 00:14:00\n"},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(kestrom_write_file(dir_.file("Demo.cue"), row.text));
    const BootRun r = run({"--disc", dir_.file("Demo.cue")});
    ASSERT_TRUE(r.up) << row.name << "\n" << report(r);
    EXPECT_TRUE(r.booted) << row.name << "\n" << report(r);
    EXPECT_EQ(r.info.status, BOOT_STARTED) << row.name << "\n" << report(r);
    EXPECT_EQ(r.info.exe_pc, demo_.entry) << row.name;
    EXPECT_NE((r.result.out + r.result.err).find("falling back to \"Demo (Track 1).bin\""), std::string::npos)
        << row.name << "\n" << report(r);
    EXPECT_EQ(r.result.exit_code, 0) << row.name << "\n" << report(r);
  }
}

// A CHD hunk that does not decode (64 of its stored bytes changed) is a read
// error: said once, naming the file and the sector, and given to the guest
// as the drive's error response to its read, so the boot stops there
// instead of going on with zeros.
TEST_F(DiscBoot, ADamagedChdHunkIsAReadErrorNamedOnce) {
  const std::string good = kestrom_fixture_path("demo_disc", "chd");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kestrom_read_file(good, &bytes)) << good;
  chd_file* file = nullptr;
  ASSERT_EQ(chd_open(good.c_str(), CHD_OPEN_READ, &file, nullptr), CHDERR_NONE);
  const chd_header header = *chd_get_header(file);
  chd_close(file);
  // Where the hunks are, from the file's map (its offset a big-endian
  // 64-bit header field at byte 40).
  uint64_t map_at = 0;
  for (int i = 0; i < 8; ++i) map_at = map_at << 8 | bytes[40 + i];
  const uint32_t map_length = bytes[map_at] << 24 | bytes[map_at + 1] << 16 | bytes[map_at + 2] << 8 | bytes[map_at + 3];
  std::vector<ChdMapEntry> map;
  std::string why;
  ASSERT_TRUE(chd_map_decode_compressed(header, &bytes[map_at], &bytes[map_at + kChdMapHeadBytes], map_length,
                                        bytes.size(), &map, &why))
      << why;
  // The volume descriptor, sector 16, is the first sector of its hunk the
  // boot ROM reads.
  constexpr uint32_t kSector = 16;
  const uint32_t hunk = kSector / (header.hunkbytes / 2448);
  ASSERT_LT(hunk, map.size());
  ASSERT_LE(map[hunk].kind, kChdHunkUncompressed) << "hunk " << hunk << " is not stored";
  ASSERT_GE(map[hunk].length, 128u);
  const size_t at = map[hunk].offset + map[hunk].length / 2 - 32;
  for (size_t i = 0; i < 64; ++i) bytes[at + i] ^= 0xA5;
  const std::string bad = dir_.file("damaged.chd");
  ASSERT_TRUE(kestrom_write_file(bad, bytes));

  const BootRun r = run({"--disc", bad});
  ASSERT_TRUE(r.up) << report(r);
  EXPECT_FALSE(r.booted);
  EXPECT_EQ(r.info.status, BOOT_FAILED) << report(r);
  EXPECT_EQ(r.info.step, STEP_VOLUME) << report(r);
  EXPECT_EQ(r.info.error, ERR_INT5) << report(r);
  // ReadN's error response: the seek-error bit in the status, error code 4.
  EXPECT_EQ(r.info.detail >> 24, 0x06u) << report(r);
  EXPECT_EQ(r.info.detail >> 8 & 0xFFu, 0x04u) << report(r);
  EXPECT_NE(r.info.detail & 0x04u, 0u) << report(r);
  const std::string told = "disc image " + bad + ": sector 16 cannot be read: ";
  const std::string output = r.result.out + r.result.err;
  const size_t first = output.find(told);
  EXPECT_NE(first, std::string::npos) << report(r);
  EXPECT_EQ(output.find(told, first + 1), std::string::npos) << "said more than once\n" << report(r);
}

// An image the drive cannot mount is not called found and verified: what was
// found in it is said. An empty image, named directly or as the data file of
// a cue sheet.
TEST_F(DiscBoot, AnImageTheDriveCannotMountSaysWhatWasFound) {
  ASSERT_TRUE(kestrom_write_file(dir_.file("empty.bin"), std::string()));
  ASSERT_TRUE(kestrom_write_file(dir_.file("blank.bin"), std::string()));
  ASSERT_TRUE(kestrom_write_file(dir_.file("sheet.cue"),
                                 std::string("FILE \"blank.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n")));
  const struct {
    const char* given;
    const char* file;
  } rows[] = {{"empty.bin", "empty.bin"}, {"sheet.cue", "blank.bin"}};
  for (const auto& row : rows) {
    const PlatProcessResult r =
        run_kestrom_at(program_, {"--headless", "--bios", kestrom_fixture_path("disc_boot", "rom"), "--disc",
                                  dir_.file(row.given)},
                       {}, dir_.path());
    const std::string output = r.out + r.err;
    EXPECT_EQ(r.exit_code, 1) << row.given << "\n" << output;
    EXPECT_NE(output.find("Disc Could Not Be Mounted"), std::string::npos) << row.given << "\n" << output;
    EXPECT_EQ(output.find("found and verified"), std::string::npos) << row.given << "\n" << output;
    EXPECT_NE(output.find(dir_.file(row.file) + ": the file is empty"), std::string::npos) << row.given << "\n"
                                                                                            << output;
  }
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
