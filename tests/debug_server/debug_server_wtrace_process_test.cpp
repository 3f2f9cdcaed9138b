// The write, I/O and store-ring traces over --debug-port, fed by the memory
// bus while a guest of ours runs: its stores to RAM word 0x79D44, into an
// armed write range and to a root-counter register. Store PCs come from the
// guest's ELF symbols; answers are read with Python's json module.
#include <gtest/gtest.h>

#include <string>

#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/served_guest.h"
#include "tests/support/elf32.h"

namespace {

class StoreTrailServed : public ServedGuest {
 protected:
  std::string py(const std::string& answer, const std::string& expr) { return answer_json(dir_, answer, expr); }
};

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

TEST_F(StoreTrailServed, BusStoresAndIoAccessesReachTheTraces) {
  ASSERT_NO_FATAL_FAILURE(start("store_trail"));
  Elf32Image elf;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("store_trail", "elf"), &elf, &error)) << error;
  const uint32_t traced = elf.symbol("traced") & 0x1FFFFFFFu;
  const uint32_t go = elf.symbol("go"), done = elf.symbol("done");

  // Arm a write range over `traced` and a read range over root counter 0
  // before the guest starts storing.
  EXPECT_EQ(py(ask("{\"cmd\":\"wtrace_add\",\"id\":1,\"lo\":\"" + hex(traced) + "\",\"hi\":\"" + hex(traced + 16) +
                   "\"}"),
               "[d['ok'], d['slot'], d['lo']]"),
            "[true, 22, \"" + hex(traced) + "\"]");
  EXPECT_EQ(ask(R"({"cmd":"rtrace_arm","id":2,"lo":"0x1F801100","hi":"0x1F801110"})"),
            "{\"id\":2,\"ok\":true,\"slot\":2,\"lo\":\"0x1F801100\",\"hi\":\"0x1F801110\"}\n");
  EXPECT_EQ(ask("{\"cmd\":\"write_ram\",\"id\":3,\"addr\":\"" + hex(go) + "\",\"val\":\"1\"}"),
            "{\"id\":3,\"ok\":true}\n");
  uint32_t last = 0;
  ASSERT_TRUE(wait_word(done, [](uint32_t v) { return v == 1; }, &last)) << hex(last);

  // The bus's ring of stores to 0x79D44: old and new values and store PCs in order.
  const std::string d44 = ask(R"({"cmd":"d44_ring","id":4})");
  EXPECT_EQ(py(d44, "[d['total'], [(e['seq'], e['old'], e['new'], e['store_pc'], e['dma_depth']) for e in d['entries']]]"),
            "[3, [[0, \"0x00000000\", \"0x11111111\", \"" + hex(elf.symbol("d44_store_1")) + "\", 0], [1, \"0x11111111\", "
            "\"0x22222222\", \"" + hex(elf.symbol("d44_store_2")) + "\", 0], [2, \"0x22222222\", \"0x33333333\", \"" +
                hex(elf.symbol("d44_store_3")) + "\", 0]]]");

  // The stores inside the armed range, with address, old and new value, PC and width.
  const std::string dump = ask("{\"cmd\":\"wtrace_dump\",\"id\":5,\"addr_lo\":\"" + hex(traced) +
                               "\",\"addr_hi\":\"" + hex(traced + 16) + "\"}");
  EXPECT_EQ(py(dump, "[(e['addr'], e['old'], e['new'], e['pc'], e['w'], e['dma_ch']) for e in d['entries']]"),
            "[[\"" + hex(traced) + "\", \"0x00000000\", \"0xCAFE0001\", \"" + hex(elf.symbol("traced_store_1")) +
                "\", 4, -1], [\"" + hex(traced) + "\", \"0xCAFE0001\", \"0xCAFE0002\", \"" +
                hex(elf.symbol("traced_store_2")) + "\", 4, -1], [\"" + hex(traced + 9) +
                "\", \"0x00000000\", \"0x0000005A\", \"" + hex(elf.symbol("traced_store_3")) + "\", 1, -1]]");
  // The same stores in the all-writes ring, and the two that changed a value
  // in the transition ring (all three did).
  EXPECT_EQ(py(ask("{\"cmd\":\"wtrace_all_dump\",\"id\":6,\"addr_lo\":\"" + hex(traced) + "\",\"addr_hi\":\"" +
                   hex(traced + 16) + "\"}"),
               "[e['new'] for e in d['entries']]"),
            "[\"0xCAFE0001\", \"0xCAFE0002\", \"0x0000005A\"]");
  EXPECT_EQ(py(ask("{\"cmd\":\"wtrace_trans_dump\",\"id\":7,\"addr_lo\":\"" + hex(traced) + "\",\"addr_hi\":\"" +
                   hex(traced + 16) + "\",\"newest\":1}"),
               "[e['new'] for e in d['entries']]"),
            "[\"0x0000005A\", \"0xCAFE0002\", \"0xCAFE0001\"]");

  // The counter register: its write in the MMIO write trace, its read in the
  // read trace, each with the value the guest stored and read back.
  const uint32_t seen = guest_word(elf.symbol("timer_seen"));
  EXPECT_EQ(py(ask(R"({"cmd":"mmio_dump","id":8,"addr":"0x1F801108"})"),
               "[(e['addr'], e['val'], e['pc'], e['w']) for e in d['entries']]"),
            "[[\"0x1F801108\", \"0x00001234\", \"" + hex(elf.symbol("timer_store")) + "\", 2]]");
  EXPECT_EQ(py(ask(R"({"cmd":"rtrace_dump","id":9,"addr":"0x1F801108"})"),
               "[(e['addr'], e['val'], e['w']) for e in d['entries']]"),
            "[[\"0x1F801108\", \"" + hex(seen) + "\", 2]]");
}

}  // namespace
