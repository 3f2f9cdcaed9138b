#include "tests/core/load_slot_cases.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "tests/core/interp_asm.h"

namespace load_slot {

namespace {

using namespace mips;

constexpr uint32_t kRomPhys = 0x1FC00000u;

// a1 = kData, the body, the return through ra, then code reached by a call.
std::vector<uint32_t> routine(std::initializer_list<uint32_t> body, std::initializer_list<uint32_t> tail = {}) {
  std::vector<uint32_t> code = {lui(a1, kData >> 16)};
  code.insert(code.end(), body);
  code.push_back(jr(ra));
  code.push_back(nop());
  code.insert(code.end(), tail);
  return code;
}

void put(uint32_t addr, uint32_t value) {
  const uint32_t p = addr & 0x1FFFFFFFu;
  uint8_t* at = p - kRomPhys < PSX_BIOS_ROM_SIZE ? bios_rom + (p - kRomPhys) : ram + (p & PSX_RAM_MASK);
  std::memcpy(at, &value, 4);
}

}  // namespace

// Worked out from the R3000's load delay: a loaded value reaches its register
// at the end of the instruction after the load, so that instruction reads the
// old value, and when it writes the same register itself its write comes
// later and stays. Code in game RAM sees every loaded value at once here.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // (A) an immediate ALU op in the slot: its 0x80 stays.
      {"ImmediateAluInSlotWins",
       routine({li(t2, 0x22), lw(t2, 0, a1), li(t2, 0x80), move(t6, t2)}),
       {{t2, 0x80, 0x80}, {t6, 0x80, 0x80}}},
      // (B) the slot reads the old value; the load lands after it.
      {"SlotSeesTheOldValue",
       routine({li(t3, 0x55), lw(t3, 0, a1), move(t4, t3)}),
       {{t4, 0x55, kWord0}, {t3, kWord0, kWord0}}},
      // (C) the request-register idiom: lbu, then 0xFFFFFF80 in the slot; sb stores its low byte.
      {"ByteStoredIsTheSlotsValue",
       routine({lbu(a0, 0, a1), li(a0, -128), sb(a0, 8, a1)}),
       {{a0, 0xFFFFFF80u, 0xFFFFFF80u}},
       0x80},
      // A slot writing another register leaves the load alone: it lands one
      // instruction later.
      {"SlotWritingAnotherRegisterKeepsTheLoad",
       routine({li(t2, 0x22), lw(t2, 0, a1), addu(t5, t2, zero), move(t6, t2)}),
       {{t5, 0x22, kWord0}, {t6, kWord0, kWord0}, {t2, kWord0, kWord0}}},
      {"LuiInSlotWins",
       routine({li(t2, 0x22), lw(t2, 0, a1), lui(t2, 0x1234), move(t6, t2)}),
       {{t2, 0x12340000u, 0x12340000u}, {t6, 0x12340000u, 0x12340000u}}},
      {"RegisterAluInSlotWins",
       routine({li(t5, 0x66), lw(t2, 0, a1), addu(t2, t5, zero), move(t6, t2)}),
       {{t2, 0x66, 0x66}, {t6, 0x66, 0x66}}},
      // The slot reads the old 0x22 and writes its sum over the load.
      {"SlotReadsTheOldValueAndWins",
       routine({li(t2, 0x22), lw(t2, 0, a1), addiu(t2, t2, 1), move(t6, t2)}),
       {{t2, 0x23, kWord0 + 1}, {t6, 0x23, kWord0 + 1}}},
      {"MfloInSlotWins",
       routine({li(t5, 7), mtlo(t5), lw(t2, 0, a1), mflo(t2), move(t6, t2)}),
       {{t2, 7, 7}, {t6, 7, 7}}},
      // A second load of the register replaces the first, which never shows:
      // its own slot still sees 0x22.
      {"LoadInSlotReplacesTheLoad",
       routine({li(t2, 0x22), lw(t2, 0, a1), lw(t2, 4, a1), move(t6, t2), move(t7, t2)}),
       {{t6, 0x22, kWord1}, {t7, kWord1, kWord1}, {t2, kWord1, kWord1}}},
      {"Mfc0InSlotWins",
       routine({li(t5, 0x1234), mtc0(t5, 14), lw(t2, 0, a1), mfc0(t2, 14), move(t6, t2)}),
       {{t2, 0x1234, 0x1234}, {t6, 0x1234, 0x1234}}},
      // GTE data register 0 (VXY0) reads back as written.
      {"Mfc2InSlotWins",
       routine({lui(t5, 0x12), ori(t5, t5, 0x34), mtc2(t5, 0), lw(t2, 0, a1), mfc2(t2, 0), move(t6, t2)}),
       {{t2, 0x00120034u, 0x00120034u}, {t6, 0x00120034u, 0x00120034u}}},
      // JALR in the slot links into t2 (routine + 0x18, the word after its own
      // slot); the callee at routine + 0x20 notes the link's offset in t3 and
      // returns through it. The loaded 0 would end the run there instead.
      {"JalrLinkInSlotWins",
       routine({li(t3, 0x33), addiu(t9, s1, 0x20), lw(t2, 12, a1), jalr(t2, t9), nop()},
               {subu(t3, t2, s1), jr(t2), nop()}),
       {{t3, 0x18, 0x18}}},
      // A load in the delay slot of a jump to game RAM, whose first
      // instruction (the load's own delay slot) loads the same register from
      // an odd address and traps: the trapping load writes nothing, and the
      // first load lands before the handler runs. With SR.BEV clear the
      // handler at the RAM vector copies t2 and returns through ra.
      {"TrappingLoadInSlotLetsTheLoadLand",
       routine({mtc0(zero, 12), li(t2, 0x22), lui(t9, 0x8004), jr(t9), lw(t2, 0, a1)}),
       {{t2, kWord0, kWord0}, {t6, kWord0, kWord0}},
       -1,
       {{0x80040000u, {lw(t2, 1, a1), nop(), jr(ra), nop()}}, {0x80000080u, {move(t6, t2), jr(ra), nop()}}}},
  };
  return table;
}

void set_up(const Case& c, const Place& place, CPUState* ctx) {
  put(kData + 0, kWord0);
  put(kData + 4, kWord1);
  put(kData + 8, 0);
  put(kData + 12, 0);
  for (size_t i = 0; i < c.code.size(); i++) put(place.address + 4 * (uint32_t)i, c.code[i]);
  for (const auto& [at, words] : c.elsewhere) {
    for (size_t i = 0; i < words.size(); i++) put(at + 4 * (uint32_t)i, words[i]);
  }
  ctx->gpr[s1] = place.address;
}

void check(const Case& c, const Place& place, const CPUState& ctx) {
  for (const RegExpect& r : c.regs) {
    EXPECT_EQ(ctx.gpr[r.reg], place.delayed ? r.delayed : r.at_once)
        << c.name << " from " << place.name << ": register " << r.reg;
  }
  if (c.byte >= 0) {
    EXPECT_EQ(ram[(kData + 8) & PSX_RAM_MASK], (uint8_t)c.byte) << c.name << " from " << place.name << ": byte";
  }
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(case_of(info.param).name) + "_" + place_of(info.param).name;
}

}  // namespace load_slot
