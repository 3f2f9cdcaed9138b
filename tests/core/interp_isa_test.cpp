// The interpreter's instruction set, run through psx_dispatch from fixtures
// of our own assembly, in both configurations: with no translated unit linked
// (the dispatcher hands every address to the interpreter, the static image
// included) and, built into the translated-units test program, with the
// fixture loaded as changed RAM code. Expected values are worked out from the
// R3000 rules in the comments beside them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dirty_ram_interp.h"
#include "core/dispatch_tables.h"
#include "tests/core/interp_harness.h"

namespace {

// One result word: a constant, or a fixture symbol's address plus an offset.
struct Expect {
  uint32_t value;
  const char* symbol = nullptr;
};

class InterpIsa : public ::testing::Test {
 protected:
  void run_fixture(const std::string& name, const std::vector<Expect>& expected) {
    m.boot();
    ASSERT_TRUE(m.load(name));
    m.run(m.entry());
    EXPECT_EQ(m.ctx.pc, 0u) << "the final return ends the dispatch";
    EXPECT_EQ(m.word(m.symbol("fixture_exit_code")), expected.size()) << "results written";
    const uint32_t results = m.symbol("results");
    for (size_t i = 0; i < expected.size(); i++) {
      const Expect& e = expected[i];
      const uint32_t want = e.symbol ? m.symbol(e.symbol) + e.value : e.value;
      EXPECT_EQ(m.word(results + 4 * (uint32_t)i), want) << name << " result " << i;
    }
  }
  InterpMachine m;
};

#ifdef KESTROM_INTERP_TRANSLATED
// Linked with translated units: the fixtures' pages are marked as loaded code
// and run under the rules for changed RAM code.
TEST_F(InterpIsa, TranslatedUnitsAreLinked) { EXPECT_EQ(dirty_ram_interprets_everything(), 0); }
#else
TEST_F(InterpIsa, NoTranslatedUnitIsLinked) {
  EXPECT_EQ(dispatch_table_count, 0u);
  EXPECT_EQ(k_psx_game_dispatch_count, 0u);
  EXPECT_EQ(dirty_ram_interprets_everything(), 1);
}
#endif

TEST_F(InterpIsa, ArithmeticLogicComparisonsAndShifts) {
  run_fixture("isa_alu", {
      {0x80000000u}, {0x80000000u}, {0x80000000u}, {0x80000000u},  // ADDU, ADD, ADDIU, ADDI wrap
      {0xFFFFFFFFu}, {0xFFFFFFFFu}, {0x7FFFFFFFu},                  // 5 - 6, 0 - 1, SUB wrap
      {0x00F000F0u}, {0xFFF0FFF0u}, {0xFF00FF00u}, {0x000F000Fu},  // AND OR XOR NOR
      {0x00008000u}, {0x00008001u}, {0xFFFFFFFFu}, {0x80010000u},  // ANDI ORI XORI LUI
      {1}, {0}, {0}, {1},                                          // SLT, SLTU both ways
      {1}, {0}, {1}, {1}, {0},                                     // SLTI, SLTIU
      {0},                                                         // r0 stays 0
      {0x00000002u}, {0x80000000u}, {1}, {0xFFFFFFFFu}, {1},       // SLL SRL SRA
      {2}, {0x80000000u}, {0xF8000000u}, {0x08000000u},            // variable shifts use rs & 31
  });
}

TEST_F(InterpIsa, MultiplyDivideAndHiLo) {
  run_fixture("isa_muldiv", {
      {0x3FFFFFFFu}, {0x00000001u},  // 0x7FFFFFFF squared
      {0xFFFFFFFFu}, {0xFFFFFFFFu},  // -1 * 1
      {0x40000000u}, {0},            // (-2^31)^2 = 2^62
      {0xFFFFFFFEu}, {0x00000001u},  // MULTU 0xFFFFFFFF squared
      {1}, {0},                      // MULTU 0x80000000 * 2
      {1}, {3},                      // 7 / 2
      {0xFFFFFFFFu}, {0xFFFFFFFDu},  // -7 / 2: quotient toward zero, remainder takes the dividend's sign
      {1}, {0xFFFFFFFDu},            // 7 / -2
      {5}, {0xFFFFFFFFu},            // 5 / 0
      {0xFFFFFFFBu}, {1},            // -5 / 0
      {0}, {0xFFFFFFFFu},            // 0 / 0
      {0}, {0x80000000u},            // 0x80000000 / -1
      {7}, {0xFFFFFFFFu},            // DIVU 7 / 0
      {1}, {0x7FFFFFFFu},            // DIVU 0xFFFFFFFF / 2
      {0x80000000u}, {0},            // DIVU 0x80000000 / 0xFFFFFFFF
      {0x12345678u}, {0x9ABCDEF0u},  // MTHI, MTLO
  });
}

TEST_F(InterpIsa, BranchesAndJumpsWithTheirDelaySlots) {
  const uint64_t aborts = g_dirty_ram_aborts;
  run_fixture("isa_branch", {
      {3}, {2}, {3}, {2},          // BEQ, BNE taken and not
      {3}, {3}, {2},               // BLEZ 0, -1, 1
      {3}, {2}, {2},               // BGTZ 1, 0, 0x80000000
      {3}, {2}, {3}, {2},          // BLTZ -1, 0; BGEZ 0, 0x80000000
      {3}, {8, "bltzal_site"},     // BLTZAL taken, links
      {2}, {8, "bgezal_site"},     // BGEZAL not taken, links all the same
      {3}, {3},                    // J, JR
      {15}, {8, "jal_site"},       // JAL: slot sets 5, callee adds 10
      {17}, {8, "jalr_site"},      // JALR into r31
      {8, "jalr_t2_site"}, {0x5A5A5A5Au},  // JALR into t2 leaves r31 alone
      {11}, {8, "jalr_rd0_site"},  // JALR with rd 0 links into r31
      {515},                       // five passes: 5 x 3 + 5 x 100 (the slot)
      {1},                         // the outer branch completes, the inner one never runs
  });
  EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
  EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
  EXPECT_EQ(g_unsupported_pc, m.symbol("bds_inner"));
}

TEST_F(InterpIsa, LoadsAndStoresOfEveryWidthAndAlignment) {
  run_fixture("isa_mem", {
      {0x00000001u}, {0x0000007Fu}, {0xFFFFFFFFu}, {0xFFFFFF80u},  // LB of 01 7F FF 80
      {0x01u}, {0x7Fu}, {0xFFu}, {0x80u},                          // LBU
      {0x00007F01u}, {0xFFFF80FFu}, {0x7F01u}, {0x80FFu},          // LH, LHU
      {0x80FF7F01u},                                               // LW
      // LWL of 0x44332211 into 0xAABBCCDD at byte 0..3
      {0x11BBCCDDu}, {0x2211CCDDu}, {0x332211DDu}, {0x44332211u},
      // LWR at byte 0..3
      {0x44332211u}, {0xAA443322u}, {0xAABB4433u}, {0xAABBCC44u},
      {0x55443322u},                                               // LWR+LWL: bytes 5..8
      // SWL of 0xAABBCCDD into 0x44332211 at byte 0..3
      {0x443322AAu}, {0x4433AABBu}, {0x44AABBCCu}, {0xAABBCCDDu},
      // SWR at byte 0..3
      {0xAABBCCDDu}, {0xBBCCDD11u}, {0xCCDD2211u}, {0xDD332211u},
      {0x5678AB00u}, {0x5678AB78u}, {0x5678u},                     // SB, SH, SB, LHU
      {0x22222222u},                                               // game RAM: visible at once
      {0x11111111u}, {0x22222222u}, {0x55443322u},                 // kernel area: one late
  });
}

TEST_F(InterpIsa, CoprocessorsSystemCallsAndAddressErrors) {
  run_fixture("isa_cop", {
      {0x40000400u}, {0x00000300u}, {0}, {0x80012344u},  // SR, Cause (bits 8-9 only), EPC
      {0x4000002Bu},                                     // RFE pops the mode stack
      {1}, {0x40000400u}, {0}, {0x40000401u},            // enter / leave a critical section
      {0},                                               // misaligned JR: slot not run
      {0x5A5A5A5Au}, {0},                                // misaligned JALR: no link, slot not run
      {0x77u},                                           // misaligned LW loads nothing
      {0},                                               // misaligned SH/SW store nothing
      {0},                                               // the faulting slot stops its jump
      {0x40000001u},                                     // RFE in the handler restored SR
      {0x00120034u}, {0x12345678u}, {0xFFEE0011u}, {0xFFEE0011u},  // MTC2/MFC2, CTC2/CFC2, LWC2, SWC2
      {9}, {16}, {25}, {9},                              // SQR: MAC1-3 and IR1
  });
  struct Record {
    const char* rec;
    const char* site;
    uint32_t cause;
    const char* bad_symbol;
    uint32_t bad_offset;
  };
  // Exception code 4 (load or fetch) or 5 (store) in Cause bits 2-6; BD
  // (bit 31) only for the fault in a delay slot, whose EPC is the branch.
  const Record records[] = {
      {"rec_jr", "jr_site", 0x10, "jr_target", 2},
      {"rec_jalr", "jalr_site", 0x10, "jr_target", 2},
      {"rec_lw", "lw_site", 0x10, "buf", 1},
      {"rec_lh", "lh_site", 0x10, "buf", 3},
      {"rec_sh", "sh_site", 0x14, "buf", 1},
      {"rec_sw", "sw_site", 0x14, "buf", 2},
      {"rec_dslot", "dslot_site", 0x80000010u, "buf", 1},
  };
  for (const Record& r : records) {
    const uint32_t at = m.symbol(r.rec);
    EXPECT_EQ(m.word(at), m.symbol(r.site)) << r.rec << " EPC";
    EXPECT_EQ(m.word(at + 4), r.cause) << r.rec << " Cause";
    EXPECT_EQ(m.word(at + 8), m.symbol(r.bad_symbol) + r.bad_offset) << r.rec << " BadVAddr";
    // SR 0x40000001 with its mode bits pushed.
    EXPECT_EQ(m.word(at + 12), 0x40000004u) << r.rec << " SR in the handler";
  }
}

}  // namespace
