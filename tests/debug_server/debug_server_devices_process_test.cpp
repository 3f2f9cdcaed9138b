// The CD-ROM, DMA, disc-speed, SPU, MDEC and GTE commands of the kestrom
// program, asked over its debug port while guests of ours run: one reads
// sector 16 of a generated disc by DMA, decodes one MDEC macroblock and loads
// GTE registers; the demo plays its tone. What the answers say is checked
// against the disc image and the WAV file as Python reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/py_checks.h"
#include "tests/debug_server/served_guest.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/elf32.h"

namespace {

constexpr uint32_t kDiscSectors = 32;
constexpr uint32_t kRamMask = 0x1FFFFF;

// A served guest with a disc in the drive.
class DeviceDiag : public ServedGuest {
 protected:
  void start_with_disc(const std::string& rom, const std::string& disc) {
    const std::filesystem::path program = install_kestrom_copy(dir_.path());
    port_ = debug_test_free_port();
    child_ = start_kestrom_child(program,
                                 {"--headless", "--bios", kestrom_fixture_path(rom, "rom"), "--disc", disc,
                                  "--debug-port", std::to_string(port_)},
                                 {}, dir_.path());
    ASSERT_GE(child_.pid, 0) << child_.error;
    up_ = wait_for_child_output(child_, {"kestrom: debug server LISTENING on 127.0.0.1:" + std::to_string(port_)},
                                30000);
    ASSERT_TRUE(up_) << "the server did not start";
  }
  std::string json(const std::string& answer, const std::string& expr) { return answer_json(dir_, answer, expr); }
};

TEST_F(DeviceDiag, SectorReadByDmaDecodedMacroblockAndGteLoadsAreShown) {
  Elf32Image elf;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("device_diag", "elf"), &elf, &error)) << error;
  const std::string disc = dir_.file("disc.bin");
  ASSERT_TRUE(kestrom_write_file(
      disc, cdimg::cooked_to_raw(cdimg::random_bytes(kDiscSectors * cdimg::kUserBytes, 105), 2)));
  start_with_disc("device_diag", disc);
  uint32_t code = 0;
  ASSERT_TRUE(wait_word(elf.symbol("fixture_exit_code"), [](uint32_t v) { return v != 0xFFFFFFFFu; }, &code));
  ASSERT_EQ(code, 0u) << "the guest's failing step; " << ask(R"({"cmd":"cdrom_state","id":90})")
                      << ask(R"({"cmd":"mdec_state","id":91})");
  const uint32_t dest = elf.symbol("sector_data") & kRamMask;

  // The controller's last sector, and its bytes as the image holds them (the
  // user data of a Mode 2 Form 1 sector starts 24 bytes into it).
  EXPECT_EQ(json(ask(R"({"cmd":"cdrom_state","id":1})"), "[d['ok'], d['has_disc'], d['last_sector']['lba']]"),
            "[true, 1, 16]");
  const std::string dump = ask(R"({"cmd":"cdrom_sector_dump","id":2,"offset":1000,"len":64})");
  std::ofstream(dir_.file("dump.json")) << dump;
  EXPECT_EQ(python(dir_.path(),
                   "import json, sys\n"
                   "d = json.load(open(sys.argv[1]))\n"
                   "img = open(sys.argv[2], 'rb').read()\n"
                   "want = img[16 * 2352 + 24 + 1000:16 * 2352 + 24 + 1064].hex()\n"
                   "print(d['last']['lba'], d['offset'], d['len'], d['hex'] == want)\n",
                   {"dump.json", "disc.bin"}),
            "16 1000 64 True");
  // "len" is cut to the sector's bytes; an offset at its end copies nothing.
  EXPECT_EQ(json(ask(R"({"cmd":"cdrom_sector_dump","id":20,"len":5000})"), "[d['last']['size'], d['len'], "
                                                                          "len(d['hex'])]"),
            "[2048, 2048, 4096]");
  EXPECT_EQ(json(ask(R"({"cmd":"cdrom_sector_dump","id":21,"offset":2048})"), "[d['len'], d['hex']]"), "[0, \"\"]");

  // The command history, newest first: Pause, ReadN, Setloc 00:02:16.
  const std::string commands = ask(R"({"cmd":"cdrom_command_history","id":3})");
  EXPECT_EQ(json(commands,
                 "[(e['kind'], e['cmd'], e['params']) for e in d['entries'] if e['cmd'] in ('0x02', '0x06')]"),
            R"([["exec", "0x06", []], ["exec", "0x02", ["0x00", "0x02", "0x16"]]])");
  EXPECT_EQ(json(commands, "all(a['seq'] > b['seq'] for a, b in zip(d['entries'], d['entries'][1:]))"), "true");

  // The DMA transfer into the guest's buffer, and the sector log.
  const std::string dma = ask(R"({"cmd":"dma_cdrom_history","id":4})");
  EXPECT_EQ(json(dma, "[(int(e['start_addr'], 16) & 0x1FFFFF, e['moved_words'], e['lba']) for e in d['entries'] "
                      "if e['moved_words'] > 0]"),
            "[[" + std::to_string(dest) + ", 512, 16]]");
  const std::string log = ask(R"({"cmd":"cd_read_log","id":5})");
  EXPECT_EQ(json(log, "[(e['lba'], int(e['dest'], 16) & 0x1FFFFF) for e in d['entries']]"),
            "[[16, " + std::to_string(dest) + "]]");

  // One macroblock through the MDEC.
  const std::string trace = ask(R"({"cmd":"mdec_trace","id":6})");
  EXPECT_EQ(json(trace, "[(e['kind'], e['macroblocks']) for e in d['entries'] if e['kind'] in "
                        "('cmd_begin', 'decode_done')]"),
            R"([["cmd_begin", 0], ["decode_done", 1]])");
  // Its 16 x 16 15-bit pixels were read out: 128 words.
  EXPECT_EQ(json(ask(R"({"cmd":"mdec_state","id":7})"), "[d['decode_macroblocks'], d['dma_out_words']]"),
            "[1, 128]");

  // The GTE registers the guest loaded.
  const std::string gte = ask(R"({"cmd":"gte_state","id":8})");
  EXPECT_EQ(json(gte, "[len(d['gte_ctrl']), len(d['gte_data'])]"), "[32, 32]");
  EXPECT_EQ(json(gte, "[d['gte_ctrl'][i] for i in (0, 5, 6, 24)] + [d['gte_data'][i] for i in (0, 1, 6)]"),
            R"(["0x12345678", "0x00000123", "0xFFFFFF00", "0x00A00000", "0x00200010", "0x00000030", "0x11223344"])");
}

TEST_F(DeviceDiag, DemoToneDumpsAsStereoWavAndItsVoiceIsShown) {
  Elf32Image elf;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("demo", "elf"), &elf, &error)) << error;
  start("demo");
  uint32_t frames = 0;
  ASSERT_TRUE(wait_word(elf.symbol("demo_frames"), [](uint32_t v) { return v >= 30 && v != 0xDEADDEADu; }, &frames));

  const std::string voices = ask(R"({"cmd":"spu_voices","id":1})");
  EXPECT_EQ(json(voices, "[len(d['voices']), d['voices'][0]['active'], d['voices'][0]['vol_l'], "
                         "d['voices'][0]['start']]"),
            R"([24, 1, "0x1800", "0x00200"])");

  const std::string wav = ask(R"({"cmd":"audio_wav","id":2,"path":"tone.wav","tap":0,"count":"44100"})");
  EXPECT_EQ(json(wav, "[d['ok'], d['tap'], d['frames'], d['rate']]"), "[true, 0, 44100, 44100]");
  std::ofstream(dir_.file("wav.json")) << wav;
  EXPECT_EQ(python(dir_.path(),
                   "import json, sys, wave, struct\n"
                   "d = json.load(open(sys.argv[1]))\n"
                   "w = wave.open(sys.argv[2], 'rb')\n"
                   "pcm = w.readframes(w.getnframes())\n"
                   "peak = max(abs(v) for v in struct.unpack('<%dh' % (len(pcm) // 2), pcm))\n"
                   "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes() == d['frames'],"
                   " peak > 0)\n",
                   {"wav.json", "tone.wav"}),
            "44100 2 2 True True");
  // A path out of the working folder is refused and nothing is written.
  EXPECT_EQ(json(ask(R"({"cmd":"audio_wav","id":3,"path":"../escape.wav"})"), "[d['ok'], 'err' in d]"),
            "[false, true]");
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "escape.wav"));
}

}  // namespace
