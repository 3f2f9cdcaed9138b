// The dispatch and thread trace commands over --debug-port, against a guest
// of ours whose two threads switch back and forth through ChangeThread.
// Expected addresses come from the guest's ELF symbols; answers are read
// with Python's json module.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/py_checks.h"
#include "tests/debug_server/served_guest.h"
#include "tests/support/elf32.h"

namespace {

class ThreadPairServed : public ServedGuest {
 protected:
  std::string py(const std::string& answer, const std::string& expr) { return answer_json(dir_, answer, expr); }
};

// Prints the return address of the call of change_thread in second_thread,
// then in main (objdump's disassembly of the guest ELF).
const char* const kReturnsAfterChangeThread = R"(import re, subprocess, sys
out = subprocess.run(['mipsel-linux-gnu-objdump', '-d', sys.argv[1]], capture_output=True, text=True).stdout
fn, found = None, {}
for line in out.splitlines():
    m = re.match(r'([0-9a-f]{8}) <(\w+)>:$', line)
    if m: fn = m.group(2)
    m = re.match(r'\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+jal\s+[0-9a-f]+ <change_thread>', line)
    if m: found[fn] = '0x%08X' % (int(m.group(1), 16) + 8)
print(found.get('second_thread'), found.get('main'))
)";

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

TEST_F(ThreadPairServed, TracesShowTheDispatchesStacksAndRecordsOfTwoThreads) {
  ASSERT_NO_FATAL_FAILURE(start("thread_pair"));
  Elf32Image elf;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("thread_pair", "elf"), &elf, &error)) << error;
  const uint32_t records = elf.symbol("thread_records");
  const uint32_t record_a = records, record_b = records + 192;
  const uint32_t second = elf.symbol("second_thread");
  const uint32_t go = elf.symbol("go"), done = elf.symbol("done");

  // The guest has set up its kernel words once it waits for go.
  uint32_t last = 0;
  ASSERT_TRUE(wait_word(0x80000108u, [&](uint32_t v) { return v == elf.symbol("current_record"); }, &last))
      << hex(last);
  EXPECT_EQ(ask(R"({"cmd":"fntrace_arm","id":1,"target":"0xFFFFFFFF"})"),
            "{\"id\":1,\"ok\":true,\"target\":\"0xFFFFFFFF\",\"armed\":1}\n");
  EXPECT_EQ(ask(R"({"cmd":"fntrace_armed","id":2})"),
            "{\"id\":2,\"ok\":true,\"count\":1,\"targets\":[\"0xFFFFFFFF\"]}\n");
  EXPECT_EQ(ask("{\"cmd\":\"write_ram\",\"id\":3,\"addr\":\"" + hex(go) + "\",\"val\":\"1\"}"),
            "{\"id\":3,\"ok\":true}\n");
  ASSERT_TRUE(wait_word(done, [](uint32_t v) { return v == 1; }, &last)) << hex(last);
  EXPECT_EQ(guest_word(elf.symbol("a_turns")), 6u);
  EXPECT_EQ(guest_word(elf.symbol("b_turns")), 6u);

  // Where each thread resumes after a switch: the address after its call of
  // change_thread, found by the toolchain's disassembler.
  const std::string returns = python(dir_.path(), kReturnsAfterChangeThread, {kestrom_fixture_path("thread_pair", "elf")});
  ASSERT_EQ(returns.size(), 21u) << returns;
  const std::string resume_b = returns.substr(0, 10), resume_a = returns.substr(11, 10);

  // Oldest first, in sequence order. Among the dispatches (the main thread's
  // waiting loops come before and after) the second thread starts at its
  // entry, then the threads resume in turn after their calls.
  std::string want = "\"" + hex(second) + "\"";
  for (int turn = 0; turn < 11; turn++) want += ", \"" + (turn % 2 ? resume_b : resume_a) + "\"";
  const std::string dump = ask(R"({"cmd":"fntrace_dump","id":4,"seq_lo":"0","seq_hi":"0","count":100000})");
  EXPECT_EQ(py(dump, "[d['total'] >= 12, d['armed'], [e['seq'] for e in d['entries']] == list(range(d['total'])), "
                     "[e['target'] for e in d['entries'] if e['target'] in ('" + hex(second) + "', '" + resume_a +
                     "', '" + resume_b + "')]]"),
            "[true, 1, true, [" + want + "]]")
      << dump.substr(0, 400);

  // Save and restore records with the guest's two thread records: A saved,
  // B restored at its entry, B saved, A restored, and so on.
  const std::string ctx = ask(R"({"cmd":"thread_ctx_ring","id":5,"count":256})");
  EXPECT_EQ(py(ctx, "[d['total'], d['available'], [[e['op'], e['tcb'], e['resume_pc']] for e in d['entries'][:5]]]"),
            "[24, 24, [[\"save\", \"" + hex(record_a) + "\", \"" + resume_a + "\"], [\"restore\", \"" +
                hex(record_b) + "\", \"" + hex(second) + "\"], [\"save\", \"" + hex(record_b) + "\", \"" + resume_b +
                "\"], [\"restore\", \"" + hex(record_a) + "\", \"" + resume_a + "\"], [\"save\", \"" +
                hex(record_a) + "\", \"" + resume_a + "\"]]]")
      << ctx.substr(0, 400);
  EXPECT_EQ(py(ctx, "all(e['op'] == ('save' if i % 2 == 0 else 'restore') and e['seq'] == i "
                    "for i, e in enumerate(d['entries']))"),
            "true");

  // The stack pointer moved between the two threads' stacks at each switch
  // (the first stack seen is only remembered).
  const std::string sp = ask(R"({"cmd":"sp_ring","id":6,"count":512})");
  EXPECT_EQ(py(sp, "[d['total'] >= 11, sorted(set((e['prev_sp'][:6], e['new_sp'][:6]) for e in d['entries'])), "
                   "sorted(set(e['tcb'] for e in d['entries']))]"),
            "[true, [[\"0x800F\", \"0x801F\"], [\"0x801F\", \"0x800F\"]], [\"" + hex(record_a) + "\", \"" +
                hex(record_b) + "\"]]")
      << sp.substr(0, 400);
}

}  // namespace
