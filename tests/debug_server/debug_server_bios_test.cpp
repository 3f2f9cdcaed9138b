// The BIOS-call, high-level-emulation, call/return, interrupt-context, I_MASK
// and EvCB commands through a loopback client against an in-process server
// whose emulation thread only polls; the rings are filled directly. Answers
// are read back through Python's json module; expected values follow from
// the command rules worked out by hand (the count table's slot order by a
// Python rendering of its hash).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/bios_hle.h"
#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/exec_probes.h"
#include "core/frame_count.h"
#include "core/irq_context_ring.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"
#include "debug/debug_server.h"
#include "debug_server/bioscall_ring.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/in_process_server.h"
#include "tests/debug_server/py_checks.h"

namespace {

// Sends JSON commands to a debug server in the same process and compares the answers with state
// the tests put in place. Calls and mask writes go through the recording functions, while the
// call/return and interrupt-context rings are filled by hand together with their sequence
// counters. Short answers are compared byte for byte; longer ones go through Python, which
// evaluates an expression on the parsed document. The rings, windows and counters are globals, so
// a test sets them before it asks and the fixture resets some of them afterwards.
class BiosCommands : public InProcessServer {
 protected:
  void SetUp() override {
    // The CPU pointer is cleared before the server starts, which is what makes evcb_snapshot
    // answer "no cpu ptr" in the last test.
    debug_server_set_cpu(nullptr);
    InProcessServer::SetUp();
  }
  void TearDown() override {
    InProcessServer::TearDown();
    // Equal bounds make an empty window, so recording is disarmed for whichever test runs next.
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    g_irqctx_seq = 0;
  }
};

struct Call {
  uint32_t table, index;
};

// The count table's walk order for the pairs given as "table:index" words:
// slot (index * 0x9E3779B1 ^ table >> 2) mod 2048, no two pairs colliding.
const char* const kSlotOrder = R"(import sys
pairs = [tuple(int(v, 0) for v in a.split(':')) for a in sys.argv[1:]]
slot = lambda t, i: ((i * 0x9E3779B1) & 0xFFFFFFFF ^ (t >> 2)) % 2048
assert len(set(slot(t, i) for t, i in pairs)) == len(pairs)
print(' '.join('0x%08X:%d' % p for p in sorted(pairs, key=lambda p: slot(*p))))
)";

TEST_F(BiosCommands, BioscallDumpCountsPairsAndListsTheTail) {
  EXPECT_EQ(py(ask(R"({"cmd":"bioscall_dump","id":1})"), "[d['total'], d['unique'], d['counts']]"), "[0, 0, []]");

  s_frame_count = 0x100000007ull;  // the record keeps the low half
  g_debug_current_func_addr = 0x80012340u;
  const Call calls[] = {{0xA0, 0x3F}, {0xB0, 0}, {0xA0, 0x3F}, {0xC0, 0}, {0xA0, 0x3F}, {0xB0, 0}, {0xA0, 0}};
  uint32_t n = 0;
  for (const Call& c : calls) {
    // Adding n to each argument gives every record its own values, so the last one, seq 6, is
    // recognised by func 0xBFC10006, a0 0x16 and ra 0x80020006.
    psx_bioscall_record(c.table, c.index, 0xBFC10000u + n, 0x10 + n, 0x20 + n, 0x30 + n, 0x40 + n, 0x80020000u + n);
    ++n;
  }

  // The walk order depends on the hash, so Python works it out separately. The script asserts that
  // the four pairs take different slots, because a collision would make the order depend on
  // probing.
  const std::string order = python(dir_.path(), kSlotOrder, {"0xA0:0x3F", "0xB0:0", "0xC0:0", "0xA0:0"});
  const std::string counts = ask(R"({"cmd":"bioscall_dump","id":2})");
  EXPECT_EQ(py(counts, "[d['total'], d['unique'], ' '.join('%s:%d' % (e['table'], e['index']) for e in d['counts'])]"),
            "[7, 4, \"" + order + "\"]");
  // Sorted, since the slot order was checked just above. The counts 1, 3, 2 and 1 add up to the 7
  // calls.
  EXPECT_EQ(py(counts, "sorted([e['table'], e['index'], e['count']] for e in d['counts'])"),
            "[[\"0x000000A0\", 0, 1], [\"0x000000A0\", 63, 3], [\"0x000000B0\", 0, 2], [\"0x000000C0\", 0, 1]]");
  // Function number 0 of every vector; then of one vector, given in hex or
  // as a bare number.
  EXPECT_EQ(py(ask(R"({"cmd":"bioscall_dump","id":3,"index":0})"),
               "sorted([e['table'], e['count']] for e in d['counts'])"),
            "[[\"0x000000A0\", 1], [\"0x000000B0\", 2], [\"0x000000C0\", 1]]");
  EXPECT_EQ(py(ask(R"({"cmd":"bioscall_dump","id":4,"index":0,"table":"0xB0"})"), "d['counts']"),
            "[{\"table\": \"0x000000B0\", \"index\": 0, \"count\": 2}]");
  // 176 is 0xB0 written as a plain JSON number.
  EXPECT_EQ(py(ask(R"({"cmd":"bioscall_dump","id":5,"table":176})"), "[e['index'] for e in d['counts']]"), "[0]");

  const std::string tail = ask(R"({"cmd":"bioscall_dump","id":6,"tail":3})");
  EXPECT_EQ(py(tail, "[d['total'], d['tail'], [e['seq'] for e in d['entries']]]"), "[7, 3, [4, 5, 6]]");
  EXPECT_EQ(py(tail, "d['entries'][2]"),
            "{\"seq\": 6, \"table\": \"0x000000A0\", \"index\": 0, \"func\": \"0xBFC10006\", \"a0\": \"0x00000016\", "
            "\"a1\": \"0x00000026\", \"a2\": \"0x00000036\", \"a3\": \"0x00000046\", \"ra\": \"0x80020006\", "
            "\"current_func\": \"0x80012340\", \"in_exc\": 0, \"frame\": 7}");
  // The tail is cut to the 7 calls held before the filter applies: the answer reports 7 but lists
  // only the calls with index 63 (0x3F), which are 0, 2 and 4.
  EXPECT_EQ(py(ask(R"({"cmd":"bioscall_dump","id":7,"tail":100,"index":63})"),
               "[d['tail'], [e['seq'] for e in d['entries']]]"),
            "[7, [0, 2, 4]]");

  // The ring keeps the newest 65,536 calls: after 65,536 more the oldest
  // held is call 7. The whole ring does not fit the 2 MiB answer: the list
  // stops early, in whole elements, oldest first.
  for (uint32_t i = 0; i < kBiosCallRingSize; ++i) psx_bioscall_record(0xA0, 0x40, 0, i, 0, 0, 0, 0);
  // The total is now 7 + 65,536 = 65,543, so the newest sequence number is 65,542, and its a0 is
  // the loop's last value, 0xFFFF.
  EXPECT_EQ(py(ask(R"({"cmd":"bioscall_dump","id":8,"tail":2})"), "[[e['seq'], e['a0']] for e in d['entries']]"),
            "[[65541, \"0x0000FFFE\"], [65542, \"0x0000FFFF\"]]");
  const std::string whole = ask(R"({"cmd":"bioscall_dump","id":8,"tail":100000})");
  EXPECT_GT(whole.size(), 2000000u);
  EXPECT_LE(whole.size(), 2097152u);
  // The reported tail stays 65,536 even though the list is cut. The range comparison shows that
  // what was sent starts at 7 and has no gaps.
  EXPECT_EQ(py(whole, "[d['total'], d['tail'], d['entries'][0]['seq'], 1000 < len(d['entries']) < 65536, "
                      "[e['seq'] for e in d['entries']] == list(range(7, 7 + len(d['entries'])))]"),
            "[65543, 65536, 7, true, true]");

  // Once all 2,048 count slots are taken a new pair is recorded, not counted.
  for (uint32_t i = 0; bioscall_unique_count() < (int32_t)kBiosCallUniqueSlots; ++i)
    psx_bioscall_record(0xD0, i, 0, 0, 0, 0, 0, 0);
  // The loop above used only new pairs, so it stopped with the table exactly full, and this pair
  // finds no slot.
  psx_bioscall_record(0xE0, 1, 0, 0, 0, 0, 0, 0);
  const std::string full = ask(R"({"cmd":"bioscall_dump","id":9})");
  EXPECT_EQ(py(full, "[d['unique'], len(d['counts']), [e for e in d['counts'] if e['table'] == '0x000000E0']]"),
            "[2048, 2048, []]");
  // Five pairs were already counted, the first four and 0xA0:0x40, so filling took 2048 - 5 = 2043
  // calls. With the one uncounted call the total is 67,587.
  EXPECT_EQ(py(full, "d['total']"), std::to_string(65543 + 2048 - 5 + 1));
}

TEST_F(BiosCommands, HleDumpReportsStatusAndTheCallRing) {
  EXPECT_EQ(py(ask(R"({"cmd":"hle_dump","id":1})"), "[d['ok'], d['backend'], d['boot_skip'], d['boot_turbo_active'], d['total']]"),
            "[true, \"LLE (recompiled BIOS)\", 0, 0, 0]");
  EXPECT_EQ(py(ask(R"({"cmd":"hle_dump","id":2,"tail":20})"), "[d['total'], d['start'], d['entries'], d['truncated']]"),
            "[0, 0, [], 0]");
  // A since beyond the end is echoed as the start and yields an empty list, not an error.
  EXPECT_EQ(py(ask(R"({"cmd":"hle_dump","id":3,"tail":20,"since":5})"), "[d['start'], d['entries'], d['truncated']]"),
            "[5, [], 0]");

  // Calls through the three vectors as the dispatcher reports them: a
  // repeat folds into its entry; none is served while emulation is off.
  CPUState cpu{};
  // Gives the dispatcher a memory read function to call, so that reading guest memory does not go
  // through a null pointer.
  cpu.read32 = [](uint32_t) -> uint32_t { return 0; };
  const uint32_t calls[][3] = {{0xA0, 0x3F, 0x10}, {0xA0, 0x3F, 0x10}, {0xC0, 0x00, 0x20}, {0xB0, 0x17, 0x30}};
  for (const auto& c : calls) {
    // The BIOS calling convention passes the function number in t1 (register 9); registers 4 and
    // 31 are a0 and ra.
    cpu.gpr[9] = c[1];
    cpu.gpr[4] = c[2];
    cpu.gpr[31] = 0x80010000u + c[0];
    EXPECT_EQ(bios_hle_dispatch(&cpu, c[0]), 0);
  }
  const std::string tail = ask(R"({"cmd":"hle_dump","id":4,"tail":20})");
  // The total counts ring entries, not calls: four dispatches leave three entries, the first with
  // repeat 2. Each ra ends in its vector because the loop added the vector to 0x80010000.
  EXPECT_EQ(py(tail, "[d['total'], d['start'], d['truncated'], [[e['seq'], e['vec'], e['fn'], e['a0'], e['ra'], "
                     "e['repeat'], e['route']] for e in d['entries']]]"),
            "[3, 0, 0, [[0, \"0xA0\", \"0x3F\", \"0x00000010\", \"0x800100A0\", 2, 0], "
            "[1, \"0xC0\", \"0x00\", \"0x00000020\", \"0x800100C0\", 1, 0], "
            "[2, \"0xB0\", \"0x17\", \"0x00000030\", \"0x800100B0\", 1, 0]]]");
  // 23 is 0x17, the function called through vector 0xB0.
  EXPECT_EQ(py(ask(R"({"cmd":"hle_dump","id":5,"tail":20,"fn":23})"), "[e['seq'] for e in d['entries']]"), "[2]");
  EXPECT_EQ(py(ask(R"({"cmd":"hle_dump","id":6,"tail":20,"route":1})"), "d['entries']"), "[]");
  EXPECT_EQ(py(ask(R"({"cmd":"hle_dump","id":7,"tail":2})"), "[d['start'], [e['seq'] for e in d['entries']]]"),
            "[1, [1, 2]]");
  // Here since overrides tail: a tail of 1 alone would start at entry 2, but the list starts at 1
  // and holds two entries.
  EXPECT_EQ(py(ask(R"({"cmd":"hle_dump","id":8,"tail":1,"since":1})"), "[d['start'], [e['seq'] for e in d['entries']]]"),
            "[1, [1, 2]]");
  EXPECT_EQ(py(ask(R"({"cmd":"hle_dump","id":9})"), "d['total']"), "3");
}

TEST_F(BiosCommands, BiosInfoMatchesOnlyTheLoadedWordSum) {
  // Nothing is loaded here: the bus's word sum is 0.
  ASSERT_EQ(memory_get_bios_checksum(), 0u);
  // The image description is a global, so it is copied here and put back at the end. The checks in
  // between are EXPECT, which do not leave the test early.
  const PsxBiosImage saved = psx_bios_image;
  // The image word sum is 0, like the bus's, so match is 1 even though the CRC is not 0. The null
  // pointer is shown as an empty sha256.
  psx_bios_image = PsxBiosImage{0x500, 0xC000, 0x10000, 0x80030000, 0, 524288, 0x1234ABCD, 0, nullptr, "given", 0};
  EXPECT_EQ(ask(R"({"cmd":"bios_info","id":1})"),
            "{\"id\":1,\"ok\":true,\"image_id\":\"given\",\"sha256\":\"\",\"crc32\":\"1234ABCD\",\"size\":524288,"
            "\"bundled\":0,\"kbless_ram_lo\":\"0x500\",\"kbless_ram_hi\":\"0xC000\",\"kbless_rom_off\":\"0x10000\","
            "\"shell_entry_phys\":\"0x80030000\",\"deliver_event_ret\":\"0x0\",\"image_wordsum\":\"00000000\","
            "\"loaded_wordsum\":\"00000000\",\"match\":1}\n\n");
  // Only the word sum changes, and that alone turns match to 0.
  psx_bios_image.image_wordsum = 0x00000001;
  EXPECT_EQ(py(ask(R"({"cmd":"bios_info","id":2})"), "[d['image_wordsum'], d['loaded_wordsum'], d['match']]"),
            "[\"00000001\", \"00000000\", 0]");
  psx_bios_image = saved;
}

TEST_F(BiosCommands, CallretWatchArmsListsAndDisarms) {
  EXPECT_EQ(ask(R"({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80020000"})"),
            "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}\n\n");
  // 70 calls taken: the newest 64 are listed, oldest first.
  for (uint32_t s = 0; s < 70; ++s) {
    // Written straight into the ring, with the index wrapped as for a real sequence number. The
    // counter is set after the loop, and the command takes it as the number of calls.
    CallRetEntry& e = g_callret_ring[s % CALLRET_RING_SIZE];
    e = CallRetEntry{};
    e.cyc = 1000 + s;
    e.pc = 0x80010000u + 4 * s;
    e.tgt = 0x80030000u;
    e.path = s % 3;
    e.last_func = 0x80040000u;
  }
  g_callret_seq = 70;
  const std::string read = ask(R"({"cmd":"callret_watch","id":2})");
  EXPECT_EQ(py(read, "[d['armed'], d['lo'], d['hi'], d['total'], len(d['entries'])]"),
            "[true, \"0x80010000\", \"0x80020000\", 70, 64]");
  // 70 calls less the 64 listed leaves 6 skipped, so the list runs from cycle 1006 to 1069. Its
  // first entry is s = 6, with pc 0x80010000 + 4 x 6 = 0x80010018 and path 6 % 3 = 0.
  EXPECT_EQ(py(read, "[e['cyc'] for e in d['entries']] == list(range(1006, 1070))"), "true");
  EXPECT_EQ(py(read, "[d['entries'][0]['pc'], d['entries'][0]['tgt'], d['entries'][0]['path'], "
                     "d['entries'][-1]['last_func']]"),
            "[\"0x80010018\", \"0x80030000\", 0, \"0x80040000\"]");

  EXPECT_EQ(ask(R"({"cmd":"callret_watch","id":3,"lo":"0x80010000","hi":"0x80010000"})"),
            "{\"id\":3,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,"
            "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n");
  // Giving a window restarts the count even when the window is empty: the 70 set above are gone.
  EXPECT_EQ(g_callret_seq, 0u);
  // Addresses are accepted without a prefix and with an upper-case 0X. This is an ASSERT because
  // the next request is checked against the window it arms.
  ASSERT_EQ(ask(R"({"cmd":"callret_watch","id":4,"lo":"80010000","hi":"0X80010100"})"),
            "{\"id\":4,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"armed\":true}\n\n");
  // lo alone leaves the window as it was.
  EXPECT_EQ(ask(R"({"cmd":"callret_watch","id":5,"lo":"0x80050000"})"),
            "{\"id\":5,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\","
            "\"hi\":\"0x80010100\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; "
            "window left unchanged\"}\n\n");
  EXPECT_EQ(g_callret_lo, 0x80010000u);
  EXPECT_EQ(g_callret_hi, 0x80010100u);
  // A lo of 0 without hi disarms, whereas any other lone lo, as in the request above, is an error.
  EXPECT_EQ(ask(R"({"cmd":"callret_watch","id":6,"lo":"0"})"),
            "{\"id\":6,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
            "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n\n");
  EXPECT_EQ(callret_armed(), 0);
  // Both spellings of disarm, the one the notes suggest included.
  const char* const disarms[] = {R"({"cmd":"callret_watch","id":7,"disarm":1})",
                                 R"({"cmd":"callret_watch","id":7,"disarm":true})"};
  for (const char* request : disarms) {
    // Armed again by hand with a non-zero count, so each spelling has something to clear and
    // neither passes because of the other.
    g_callret_lo = 0x100, g_callret_hi = 0x200, g_callret_seq = 5;
    EXPECT_EQ(ask(request), "{\"id\":7,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n");
    EXPECT_EQ(callret_armed(), 0);
    EXPECT_EQ(g_callret_seq, 0u);
  }
}

TEST_F(BiosCommands, IrqctxRingFiltersOnlyTheNewestCountRecords) {
  for (uint32_t s = 0; s < 10; ++s) {
    // Slot, seq and frame are all equal to s, so the expected lists below can be read as frame
    // numbers too.
    IrqCtxEntry& e = g_irqctx_ring[s];
    e = IrqCtxEntry{};
    e.seq = s;
    e.cycle = 5000 + s;
    e.frame = s;
    e.i_stat = 1;
    e.i_mask = 0x0D;
    e.resume_pc = 0x80010000u + s;
    e.epc = 0x80020000u + s;
    e.restore_count = s;
    e.sp = 0x801FFF00u;
    e.snapshot_site = 2;
  }
  g_irqctx_seq = 10;
  // The count is applied first and the frame bounds, both inclusive, after it. With count 4 the
  // candidates are 6 to 9, so bounds 2 to 7 leave 6 and 7 and not six records.
  struct Case {
    const char* keys;
    const char* seqs;
  } const cases[] = {
      {"", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
      {",\"count\":4", "[6, 7, 8, 9]"},
      {",\"count\":4,\"frame_lo\":8", "[8, 9]"},
      {",\"count\":4,\"frame_lo\":10", "[]"},
      {",\"count\":4,\"frame_lo\":2,\"frame_hi\":7", "[6, 7]"},
      {",\"frame_hi\":3", "[0, 1, 2, 3]"},
      {",\"frame_lo\":2,\"frame_hi\":4", "[2, 3, 4]"},
  };
  for (const Case& c : cases) {
    const std::string a = ask(std::string(R"({"cmd":"irqctx_ring","id":1)") + c.keys + "}");
    EXPECT_EQ(py(a, "[d['total'], [e['seq'] for e in d['entries']], d['emitted'] == len(d['entries'])]"),
              std::string("[10, ") + c.seqs + ", true]")
        << c.keys;
  }
  // The answer uses other names than the struct: resume_pc appears as take_pc, epc as real_epc,
  // restore_count as redirects and snapshot_site as pump_site.
  EXPECT_EQ(py(ask(R"({"cmd":"irqctx_ring","id":2,"count":1})"),
               "[[e[k] for k in ('cycle', 'istat', 'imask', 'take_pc', 'real_epc', 'redirects', 'entry_sp', "
               "'pump_site')] for e in d['entries']]"),
            "[[5009, \"0x00000001\", \"0x0000000D\", \"0x80010009\", \"0x80020009\", 9, \"0x801FFF00\", 2]]");
  // Every record at its widest (all fields all ones) still comes whole.
  memset(g_irqctx_ring, 0xFF, 10 * sizeof(IrqCtxEntry));
  // The ring counter is still 10, so ten records are listed. All ones reads as the largest 64-bit
  // value in seq and cycle and as -1 in dma_depth, which is signed.
  EXPECT_EQ(py(ask(R"({"cmd":"irqctx_ring","id":3})"),
               "[len(d['entries']), d['entries'][9]['seq'], d['entries'][9]['cycle'], d['entries'][9]['dma_depth']]"),
            "[10, 18446744073709551615, 18446744073709551615, -1]");
}

TEST_F(BiosCommands, ImaskTraceListsTheWritesOldestFirst) {
  // count 0 with nothing written still sends one (empty) record.
  EXPECT_EQ(py(ask(R"({"cmd":"imask_trace","id":1,"count":0})"), "[d['total'], d['count'], len(d['entries'])]"),
            "[0, 1, 1]");
  g_debug_current_func_addr = 0x80012340u;
  // Fixes the starting mask, so the first record's old value is 0x000.
  i_mask = 0;
  interrupt_write_mask_masked(0x001, 0xFFFFFFFFu, 32);
  interrupt_write_mask_masked(0x081, 0xFFFFFFFFu, 32);
  interrupt_write_mask_masked(0x001, 0xFFFFFFFFu, 32);
  interrupt_write_mask_masked(0x00D, 0x0000FFFFu, 16);
  const std::string all = ask(R"({"cmd":"imask_trace","id":2})");
  // Bit 7 is 0x80: the second write sets it and the third clears it, so each counter reads 1.
  EXPECT_EQ(py(all, "[d['bit7_sets'], d['bit7_clears'], d['total'], d['count']]"), "[1, 1, 4, 4]");
  EXPECT_EQ(py(all, "[[e['old'], e['new'], e['w'], e['b7s'], e['b7c'], e['func']] for e in d['entries']]"),
            "[[\"0x000\", \"0x001\", 32, 0, 0, \"0x80012340\"], [\"0x001\", \"0x081\", 32, 1, 0, \"0x80012340\"], "
            "[\"0x081\", \"0x001\", 32, 0, 1, \"0x80012340\"], [\"0x001\", \"0x00D\", 16, 0, 0, \"0x80012340\"]]");
  EXPECT_EQ(py(ask(R"({"cmd":"imask_trace","id":3,"count":2})"), "[e['new'] for e in d['entries']]"),
            "[\"0x001\", \"0x00D\"]");
  // A negative count is raised to 1, as the zero was at the start, and gives the newest write.
  EXPECT_EQ(py(ask(R"({"cmd":"imask_trace","id":3,"count":-3})"), "[d['count'], [e['new'] for e in d['entries']]]"),
            "[1, [\"0x00D\"]]");
  // Only the third write, from 0x081 to 0x001, cleared bit 7.
  EXPECT_EQ(py(ask(R"({"cmd":"imask_trace","id":4,"only_b7c":1})"), "[[e['old'], e['new']] for e in d['entries']]"),
            "[[\"0x081\", \"0x001\"]]");
}

TEST_F(BiosCommands, EvcbRingStartsEmptyAndASnapshotNeedsACpu) {
  EXPECT_EQ(ask(R"({"cmd":"evcb_walk_stats","id":1})"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
            "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n\n");
  EXPECT_EQ(py(ask(R"({"cmd":"evcb_walk_dump","id":2,"count":0})"), "[d['total'], d['shown'], d['snapshots']]"),
            "[0, 0, []]");
  EXPECT_EQ(ask(R"({"cmd":"evcb_snapshot","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"no cpu ptr\"}\n");
}

}  // namespace
