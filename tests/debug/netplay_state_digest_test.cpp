// State digests over a stub machine whose every part the test controls: one
// changed byte must move exactly the digests that cover it.
#include "debug/netplay_state_digest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"
#include "disc/crc32.h"
#include "tests/debug/diag_test_util.h"

namespace {

// The stub machine. The serial-port section is laid out as the port lays out
// its own: register header, pads, cards, pacing, then meta and rumble.
constexpr uint32_t kSioEnds[5] = {10, 30, 30 + 256, 30 + 256 + 16, 30 + 256 + 16 + 12};
constexpr uint32_t kSioCardAt = 40;
constexpr uint32_t kSioRumbleAt = kSioEnds[4] - 1;

struct StubMachine {
  std::vector<uint8_t> ram = std::vector<uint8_t>(kDiagRamBytes);
  std::vector<uint8_t> spad = std::vector<uint8_t>(kDiagScratchBytes);
  std::vector<uint16_t> vram = std::vector<uint16_t>(512 * 1024);
  std::vector<uint8_t> spu_ram = std::vector<uint8_t>(512 * 1024);
  std::vector<uint8_t> cdrom = std::vector<uint8_t>(64, 0x11);
  std::vector<uint8_t> gpu = std::vector<uint8_t>(48, 0x22);
  std::vector<uint8_t> spu = std::vector<uint8_t>(40, 0x33);
  std::vector<uint8_t> mdec = std::vector<uint8_t>(36, 0x44);
  std::vector<uint8_t> dma = std::vector<uint8_t>(32, 0x55);
  std::vector<uint8_t> sio = std::vector<uint8_t>(kSioEnds[4], 0x66);
  uint32_t icache[1024] = {};
  uint32_t dirty[4] = {1, 2, 3, 4};
  uint32_t sio_ends[5] = {kSioEnds[0], kSioEnds[1], kSioEnds[2], kSioEnds[3], kSioEnds[4]};
  uint64_t cycles = 0x123456789ull;
};

StubMachine* g_m;

template <std::vector<uint8_t> StubMachine::*M>
DiagSection stub_section() {
  return {[] { return (uint32_t)(g_m->*M).size(); },
          [](uint8_t* b) {
            std::memcpy(b, (g_m->*M).data(), (g_m->*M).size());
            return 1;
          }};
}

void install(StubMachine* m) {
  g_m = m;
  g_diag_hooks = DiagHooks{};
  DiagHooks& h = g_diag_hooks;
  h.ram = [] { return (const uint8_t*)g_m->ram.data(); };
  h.scratchpad = [] { return (const uint8_t*)g_m->spad.data(); };
  h.cycle_count = [] { return g_m->cycles; };
  h.i_stat = [] { return 0x5u; };
  h.i_mask = [] { return 0x7Du; };
  h.cycles_since_vblank = [] { return 1234u; };
  h.icache_tv = [] { return (const uint32_t*)g_m->icache; };
  h.timers_snapshot = [](uint16_t c[3], uint32_t mo[3], uint16_t t[3], uint32_t i[3], uint32_t f[3]) {
    for (int k = 0; k < 3; k++) {
      c[k] = (uint16_t)(k + 1);
      mo[k] = 0x100u + k;
      t[k] = 0xFFFF;
      i[k] = 0;
      f[k] = (uint32_t)k;
    }
  };
  h.dirty_bitmap_word_count = [] { return 4u; };
  h.dirty_bitmap_word = [](uint32_t i) { return g_m->dirty[i]; };
  h.cdrom_section = stub_section<&StubMachine::cdrom>();
  h.gpu_section = stub_section<&StubMachine::gpu>();
  h.spu_section = stub_section<&StubMachine::spu>();
  h.mdec_section = stub_section<&StubMachine::mdec>();
  h.dma_section = stub_section<&StubMachine::dma>();
  h.sio_section = stub_section<&StubMachine::sio>();
  h.sio_section_ends = [](uint32_t out[5]) { std::memcpy(out, g_m->sio_ends, sizeof g_m->sio_ends); };
  h.vram = [] { return (const uint16_t*)g_m->vram.data(); };
  h.spu_ram = [](uint32_t* bytes) {
    *bytes = (uint32_t)g_m->spu_ram.size();
    return (const uint8_t*)g_m->spu_ram.data();
  };
}

// Every digest the self-check compares, plus the whole serial-port digest,
// by name.
struct DigestSet {
  const char* name;
  uint32_t value;
};

std::vector<DigestSet> digest_all(const CPUState* cpu) {
  CoreDigestParts c;
  netplay_core_digest_parts(cpu, &c);
  SioDigestParts s;
  netplay_sio_digest_parts(&s);
  return {{"cpu", c.cpu},         {"clk", c.clk},       {"tim", c.tim},
          {"ram", c.ram},         {"dirty", c.dirty},   {"total", c.total},
          {"av", netplay_av_digest()},   {"aux", netplay_aux_digest()},
          {"cd", netplay_cdrom_digest()}, {"spad", netplay_spad_digest()},
          {"dma", netplay_dma_digest()}, {"regs", s.regs},   {"pads", s.pads},
          {"cards", s.cards},     {"pacing", s.pacing}, {"rest", s.rest},
          {"sio", netplay_sio_digest()}};
}

// The names of the digests that differ between two sets, joined by ",".
std::string changed(const std::vector<DigestSet>& a, const std::vector<DigestSet>& b) {
  std::string out;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].value != b[i].value) out += (out.empty() ? "" : ",") + std::string(a[i].name);
  return out;
}

class StateDigest : public ::testing::Test {
 protected:
  void SetUp() override {
    install(&m_);
    for (uint32_t i = 0; i < 32; i++) cpu_.gpr[i] = i * 0x01010101u;
    cpu_.pc = 0x80010000;
    netplay_digest_missing_clear();
  }
  void TearDown() override { g_diag_hooks = DiagHooks{}; }
  StubMachine m_;
  CPUState cpu_ = {};
};

TEST_F(StateDigest, EachChangeMovesOnlyTheDigestsThatCoverIt) {
  struct Case {
    const char* what;
    void (*change)(StubMachine*, CPUState*);
    const char* moved;
  };
  const Case cases[] = {
      {"nothing", [](StubMachine*, CPUState*) {}, ""},
      {"one RAM byte", [](StubMachine* m, CPUState*) { m->ram[0x1234] ^= 1; }, "ram,total"},
      {"one card byte", [](StubMachine* m, CPUState*) { m->sio[kSioCardAt] ^= 1; }, "cards,sio"},
      {"rumble", [](StubMachine* m, CPUState*) { m->sio[kSioRumbleAt] ^= 1; }, "rest"},
      {"a register", [](StubMachine*, CPUState* c) { c->gpr[7] ^= 1; }, "cpu,total"},
      {"EPC", [](StubMachine*, CPUState* c) { c->cop0[PSX_COP0_EPC] ^= 1; }, "cpu,total"},
      {"a COP0 register not digested", [](StubMachine*, CPUState* c) { c->cop0[8] ^= 1; }, ""},
      {"the clock", [](StubMachine* m, CPUState*) { m->cycles++; }, "clk,total"},
      {"an icache tag", [](StubMachine* m, CPUState*) { m->icache[1023] ^= 1; }, "clk,total"},
      {"a dirty word", [](StubMachine* m, CPUState*) { m->dirty[3] ^= 1; }, "dirty,total"},
      {"VRAM", [](StubMachine* m, CPUState*) { m->vram[512 * 1024 - 1] ^= 1; }, "av"},
      {"GPU section", [](StubMachine* m, CPUState*) { m->gpu[0] ^= 1; }, "av"},
      {"SPU RAM", [](StubMachine* m, CPUState*) { m->spu_ram[100] ^= 1; }, "aux"},
      {"MDEC section", [](StubMachine* m, CPUState*) { m->mdec[35] ^= 1; }, "aux"},
      {"CD-ROM section", [](StubMachine* m, CPUState*) { m->cdrom[3] ^= 1; }, "cd"},
      {"scratchpad", [](StubMachine* m, CPUState*) { m->spad[1023] ^= 1; }, "spad"},
      {"DMA section", [](StubMachine* m, CPUState*) { m->dma[0] ^= 1; }, "dma"},
      {"SIO registers", [](StubMachine* m, CPUState*) { m->sio[9] ^= 1; }, "regs,sio"},
      {"SIO pads", [](StubMachine* m, CPUState*) { m->sio[kSioEnds[0]] ^= 1; }, "pads,sio"},
      {"SIO pacing", [](StubMachine* m, CPUState*) { m->sio[kSioEnds[3] - 1] ^= 1; }, "pacing,sio"},
  };
  for (const Case& c : cases) {
    StubMachine copy;
    install(&copy);
    CPUState cpu = cpu_;
    const std::vector<DigestSet> before = digest_all(&cpu);
    c.change(&copy, &cpu);
    EXPECT_EQ(changed(before, digest_all(&cpu)), c.moved) << c.what;
  }
  EXPECT_EQ(netplay_digest_missing(), 0u);
}

TEST_F(StateDigest, DigestsAreTheCrcOfTheDocumentedBytes) {
  for (size_t i = 0; i < m_.spad.size(); i++) m_.spad[i] = (uint8_t)(i * 7);
  EXPECT_EQ(netplay_spad_digest(), crc32_compute(m_.spad.data(), m_.spad.size()));
  EXPECT_EQ(netplay_dma_digest(), crc32_compute(m_.dma.data(), m_.dma.size()));

  // The core: registers, pc, hi, lo, SR, Cause, EPC, GTE data and control.
  cpu_.hi = 0xAABBCCDD;
  cpu_.cop0[PSX_COP0_SR] = 0x10000000;
  cpu_.gte_ctrl[31] = 0x80000000;
  std::vector<uint32_t> words(cpu_.gpr, cpu_.gpr + 32);
  for (uint32_t w : {cpu_.pc, cpu_.hi, cpu_.lo, cpu_.cop0[12], cpu_.cop0[13], cpu_.cop0[14]}) words.push_back(w);
  words.insert(words.end(), cpu_.gte_data, cpu_.gte_data + 32);
  words.insert(words.end(), cpu_.gte_ctrl, cpu_.gte_ctrl + 32);
  CoreDigestParts d;
  netplay_core_digest_parts(&cpu_, &d);
  EXPECT_EQ(d.cpu, crc32_compute(words.data(), words.size() * 4));
  const uint32_t five[5] = {d.cpu, d.clk, d.tim, d.ram, d.dirty};
  EXPECT_EQ(d.total, crc32_compute(five, sizeof five));
  EXPECT_EQ(netplay_core_digest(&cpu_), d.total);

  // The serial port up to its pacing end; the parts cut at the ends.
  EXPECT_EQ(netplay_sio_digest(), crc32_compute(m_.sio.data(), kSioEnds[3]));
  SioDigestParts s;
  EXPECT_EQ(netplay_sio_digest_parts(&s), crc32_compute(m_.sio.data() + kSioEnds[3], kSioEnds[4] - kSioEnds[3]));
  EXPECT_EQ(s.cards, crc32_compute(m_.sio.data() + kSioEnds[1], kSioEnds[2] - kSioEnds[1]));
  EXPECT_EQ(netplay_sio_digest_parts(nullptr), kSioEnds[4]);

  // The aux digest chains the SPU digest and the MDEC section's CRC.
  const uint32_t aux_words[2] = {netplay_spu_digest(), crc32_compute(m_.mdec.data(), m_.mdec.size())};
  EXPECT_EQ(netplay_aux_digest(), crc32_compute(aux_words, sizeof aux_words));
}

TEST_F(StateDigest, SerialPortEndsThatDoNotFitTheSectionLeaveThePartsUncomputed) {
  const uint32_t bad[][5] = {
      {10, 30, 20, 40, kSioEnds[4]},            // out of order
      {10, 30, 286, 302, kSioEnds[4] + 1},      // whole size off
  };
  for (const auto& ends : bad) {
    std::memcpy(m_.sio_ends, ends, sizeof m_.sio_ends);
    netplay_digest_missing_clear();
    SioDigestParts s;
    EXPECT_EQ(netplay_sio_digest_parts(&s), 0u);
    EXPECT_EQ(s.regs | s.pads | s.cards | s.pacing | s.rest, 0u);
    EXPECT_EQ(netplay_digest_missing(), NETPLAY_DIG_SIO_REGS | NETPLAY_DIG_SIO_PADS | NETPLAY_DIG_SIO_CARDS |
                                            NETPLAY_DIG_SIO_PACING | NETPLAY_DIG_SIO_REST);
    // The whole digest falls back to the whole section.
    EXPECT_EQ(netplay_sio_digest(), crc32_compute(m_.sio.data(), m_.sio.size()));
  }
}

TEST_F(StateDigest, APartThatCannotBeDigestedIsMarkedMissingNotJustZero) {
  CoreDigestParts d = {1, 1, 1, 1, 1, 1};
  netplay_core_digest_parts(nullptr, &d);
  EXPECT_EQ(d.cpu | d.clk | d.tim | d.ram | d.dirty | d.total, 0u);
  EXPECT_EQ(netplay_core_digest(nullptr), 0u);
  EXPECT_EQ(netplay_master_digest(nullptr), 0u);
  EXPECT_EQ(netplay_digest_missing(),
            NETPLAY_DIG_CPU | NETPLAY_DIG_CLK | NETPLAY_DIG_TIM | NETPLAY_DIG_RAM | NETPLAY_DIG_DIRTY);

  struct Case {
    void (*empty)(DiagHooks*);
    uint32_t (*digest)(void);
    uint32_t part;
  };
  const Case cases[] = {
      {[](DiagHooks* h) { h->cdrom_section = {}; }, netplay_cdrom_digest, NETPLAY_DIG_CD},
      {[](DiagHooks* h) { h->dma_section.write = [](uint8_t*) { return 0; }; }, netplay_dma_digest, NETPLAY_DIG_DMA},
      {[](DiagHooks* h) { h->scratchpad = nullptr; }, netplay_spad_digest, NETPLAY_DIG_SPAD},
      {[](DiagHooks* h) { h->mdec_section.bytes = [] { return 0u; }; }, netplay_aux_digest, NETPLAY_DIG_AUX},
      {[](DiagHooks* h) { h->gpu_section = {}, h->vram = nullptr; }, netplay_av_digest, NETPLAY_DIG_AV},
      {[](DiagHooks* h) { h->sio_section = {}; }, netplay_sio_digest, NETPLAY_DIG_SIO},
  };
  for (const Case& c : cases) {
    install(&m_);
    c.empty(&g_diag_hooks);
    netplay_digest_missing_clear();
    c.digest();
    EXPECT_EQ(netplay_digest_missing(), c.part) << netplay_digest_part_name(__builtin_ctz(c.part));
  }
  install(&m_);
  g_diag_hooks.ram = [] { return (const uint8_t*)nullptr; };
  netplay_digest_missing_clear();
  netplay_core_digest_parts(&cpu_, &d);
  EXPECT_EQ(netplay_digest_missing(), NETPLAY_DIG_RAM);
  EXPECT_STREQ(netplay_digest_part_name(3), "ram");
}

// The SPU switch is read once per process, so each value is tried in a fresh
// run of this program that runs only the measuring test below.
TEST(StateDigestSpuSwitch, DISABLED_MeasureInFreshProcess) {
  const char* out = getenv("KESTROM_DIGEST_SPU_OUT");
  ASSERT_NE(out, nullptr) << "run by OnlyExactlyOneLeavesSpuRamOut";
  StubMachine m;
  install(&m);
  const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
  m.spu_ram[7] ^= 0x80;
  const bool moved = netplay_spu_digest() != spu && netplay_aux_digest() != aux;
  const bool still = netplay_spu_digest() == spu && netplay_aux_digest() == aux;
  kestrom_write_file(out, std::string(moved ? "moved" : still ? "still" : "mixed"));
}

TEST(StateDigestSpuSwitch, OnlyExactlyOneLeavesSpuRamOut) {
  struct Case {
    const char* value;
    const char* spu_ram;
  };
  const Case cases[] = {{"1", "still"}, {"10", "moved"}, {"true", "moved"}, {"0", "moved"}, {"", "moved"}};
  TempDir dir;
  for (const Case& c : cases) {
    const std::string out = dir.file("out.txt"), err = dir.file("err.txt");
    std::remove(out.c_str());
    const std::string cmd = "PSX_RB_SPU_DIG_REGS_ONLY='" + std::string(c.value) + "' KESTROM_DIGEST_SPU_OUT='" + out +
                            "' /proc/" + std::to_string(getpid()) +
                            "/exe --gtest_also_run_disabled_tests"
                            " --gtest_filter=StateDigestSpuSwitch.DISABLED_MeasureInFreshProcess >/dev/null 2>'" +
                            err + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(read_text(out), c.spu_ram) << "value \"" << c.value << "\"";
    const bool said = read_text(err).find("kestrom: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1") !=
                      std::string::npos;
    EXPECT_EQ(said, std::string(c.spu_ram) == "still") << c.value;
  }
}

}  // namespace
