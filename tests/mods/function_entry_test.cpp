// Function-entry plugins where interpreted code calls a function: our
// fixture's function runs from RAM, called by a JAL from a caller we put in
// RAM; the plugin sits at the function's address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/exec_hooks.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_plugin_runtime.h"
#include "mods/mod_runtime.h"
#include "tests/core/interp_asm.h"
#include "tests/core/interp_harness.h"

namespace {

using namespace KestromV4;

constexpr uint32_t kA0 = 4;
constexpr uint32_t kSp = 29;
constexpr uint32_t kCaller = 0x80120000u;

struct Call {
  uint32_t pc, a0, sp;
};
std::vector<Call> s_calls;

void record(uint32_t* gpr, uint32_t pc) { s_calls.push_back({pc, gpr[kA0], gpr[kSp]}); }
void set_a0(uint32_t* gpr, uint32_t) { gpr[kA0] = 37; }
void other(uint32_t*, uint32_t) {}

class FunctionEntry : public testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1); }
  void SetUp() override {
    saved_ = g_exec_hooks;
    function_entry_plugins().clear();
    s_calls.clear();
    m.boot();
    ASSERT_TRUE(m.load("function_entry"));
    mod_runtime_register_exec_hooks();
    using namespace mips;
    m.put_words(kCaller, {move(s0, ra), jal(m.symbol("add100")), nop(), jr(s0), nop()});
  }
  void TearDown() override {
    g_exec_hooks = saved_;
    function_entry_plugins().clear();
  }
  ExecHookState saved_{};
  InterpMachine m;
};

TEST_F(FunctionEntry, APluginAtTheFunctionSeesAndChangesTheGuestRegisters) {
  const uint32_t function = m.symbol("add100");
  ASSERT_EQ(1, psx_mod_register_function_entry_plugin("test.record", function, record));
  ASSERT_EQ(1, psx_mod_register_function_entry_plugin("test.a0", function, set_a0));
  m.ctx.gpr[kA0] = 5;
  m.run(kCaller);
  ASSERT_EQ(1u, s_calls.size());
  EXPECT_EQ(function, s_calls[0].pc);
  EXPECT_EQ(5u, s_calls[0].a0) << "the caller's argument";
  EXPECT_EQ(0x801FFF00u, s_calls[0].sp);
  EXPECT_EQ(137u, m.word(m.symbol("result"))) << "the function saw the plugin's a0";
}

// A run that starts at the function's address is no call: a resumed run
// starts the same way, and the plugin stays out of it.
TEST_F(FunctionEntry, APluginDoesNotRunWhereARunStartsWithoutACall) {
  ASSERT_EQ(1, psx_mod_register_function_entry_plugin("test.record", m.symbol("add100"), record));
  m.ctx.gpr[kA0] = 5;
  m.run(m.symbol("add100"));
  EXPECT_TRUE(s_calls.empty());
  EXPECT_EQ(105u, m.word(m.symbol("result")));
}

TEST_F(FunctionEntry, WithoutAPluginThereTheGuestRunsUnchanged) {
  ASSERT_EQ(1, psx_mod_register_function_entry_plugin("test.elsewhere", m.symbol("add100") + 4, set_a0));
  m.ctx.gpr[kA0] = 5;
  m.run(kCaller);
  EXPECT_EQ(105u, m.word(m.symbol("result")));
}

TEST_F(FunctionEntry, RegistrationRefusesRepeatsAndBadArguments) {
  EXPECT_EQ(1, psx_mod_register_function_entry_plugin("hook", 0x80010000u, other));
  EXPECT_EQ(1, psx_mod_register_function_entry_plugin("hook", 0x80010040u, other)) << "same name, second address";
  EXPECT_EQ(1, psx_mod_register_function_entry_plugin("Not An Id", 0x80010000u, other)) << "names are free text";
  EXPECT_EQ(0, psx_mod_register_function_entry_plugin("hook", 0x80010000u, record)) << "the same pair twice";
  EXPECT_EQ(0, psx_mod_register_function_entry_plugin("", 0x80010000u, other));
  EXPECT_EQ(0, psx_mod_register_function_entry_plugin(nullptr, 0x80010000u, other));
  EXPECT_EQ(0, psx_mod_register_function_entry_plugin("zero", 0, other));
  EXPECT_EQ(0, psx_mod_register_function_entry_plugin("null", 0x80010000u, nullptr));
  EXPECT_EQ(3u, function_entry_plugins().size());
}

// Addresses match exactly: the uncached view of the same word is another
// address, and a null register array calls nothing.
TEST_F(FunctionEntry, AddressesMatchExactly) {
  ASSERT_EQ(1, psx_mod_register_function_entry_plugin("test.record", 0x80010000u, record));
  uint32_t gpr[32] = {};
  psx_mod_function_entry(gpr, 0xA0010000u);
  psx_mod_function_entry(nullptr, 0x80010000u);
  EXPECT_TRUE(s_calls.empty());
  psx_mod_function_entry(gpr, 0x80010000u);
  EXPECT_EQ(1u, s_calls.size());
}

}  // namespace
