// The services plugins call: option values and resource paths from a store
// the tests write, guest memory through the core's own accessors (RAM from a
// blank BIOS image), the mod pools, and the host ports through fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_host_ports.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "tests/mods/plugin_store.h"

namespace {

using namespace KestromV4;
using namespace ptest;

class GuestServices : public PluginStore {
 protected:
  // "test.opts"/"f": the boolean "flag" (default true) and the integer "n".
  void install_options() const {
    // Tests call this before initialize and commit. The options keep their manifest defaults, true
    // and 3, until a test changes the selection.
    install("test.opts", package("test.opts", "f", bool_option("f", "flag", true) + int_option("f", "n", 3)));
  }
};

TEST_F(GuestServices, AnOptionValueNeedsRoomForItsTerminator) {
  install_options();
  initialize();
  commit();
  struct Row {
    uint32_t size;
    int result;
    std::string text;
  };
  // "true" has 4 characters and needs 5 bytes with its terminator. At size 4 the call fails and
  // leaves an empty string rather than a cut-off "tru".
  for (const Row& row : {Row{4, 0, ""}, Row{5, 1, "true"}, Row{64, 1, "true"}}) {
    char buffer[64];
    // Filling the buffer makes sure that the text compared below, and the terminator that ends it,
    // were written by the call.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(row.result, psx_mod_option_value("test.opts", "f", "flag", buffer, row.size)) << row.size;
    EXPECT_EQ(row.text, std::string(buffer)) << row.size;
  }
}

TEST_F(GuestServices, AnOptionValueComesFromTheCurrentSelection) {
  install_options();
  initialize();
  commit();
  char buffer[16];
  EXPECT_EQ(1, psx_mod_option_value("test.opts", "f", "n", buffer, sizeof buffer));
  EXPECT_EQ("3", std::string(buffer));
  // Changed after the commit: the selection counts, not the plan.
  feature("test.opts", "f").values["n"] = "12";
  EXPECT_EQ(1, psx_mod_option_value("test.opts", "f", "n", buffer, sizeof buffer));
  EXPECT_EQ("12", std::string(buffer));
  // An empty value is treated like no value: the call returns 0, and the stale text is replaced by
  // an empty string.
  feature("test.opts", "f").values["n"] = "";
  std::strcpy(buffer, "stale");
  EXPECT_EQ(0, psx_mod_option_value("test.opts", "f", "n", buffer, sizeof buffer)) << "an empty value";
  EXPECT_EQ("", std::string(buffer));

  // An unknown option, a null name in each position and a null buffer all return 0 without a
  // crash.
  EXPECT_EQ(0, psx_mod_option_value("test.opts", "f", "missing", buffer, sizeof buffer));
  EXPECT_EQ(0, psx_mod_option_value(nullptr, "f", "n", buffer, sizeof buffer));
  EXPECT_EQ(0, psx_mod_option_value("test.opts", nullptr, "n", buffer, sizeof buffer));
  EXPECT_EQ(0, psx_mod_option_value("test.opts", "f", nullptr, buffer, sizeof buffer));
  EXPECT_EQ(0, psx_mod_option_value("test.opts", "f", "flag", nullptr, 16));
  buffer[0] = 'x';
  EXPECT_EQ(0, psx_mod_option_value("test.opts", "f", "flag", buffer, 0));
  EXPECT_EQ('x', buffer[0]) << "a size of 0 leaves the buffer alone";
}

TEST_F(GuestServices, NoOptionValueBeforeASuccessfulCommit) {
  install_options();
  initialize();
  char buffer[16] = "stale";
  // The package is installed and initialized, yet even a default is withheld until a commit
  // succeeds. The buffer is still cleared.
  EXPECT_EQ(0, psx_mod_option_value("test.opts", "f", "flag", buffer, sizeof buffer)) << "the default is true";
  EXPECT_EQ("", std::string(buffer));
  // A commit that fails (the plugin is unknown) leaves no plan either.
  install("test.bad", package("test.bad", "g", plugin("g", "test.unregistered")));
  initialize();
  std::string error;
  EXPECT_FALSE(mod_runtime_commit(dir_.file("disc.bin"), &error));
  EXPECT_EQ(0, psx_mod_option_value("test.opts", "f", "flag", buffer, sizeof buffer));
}

// Resources of the activating package and feature, and only while a plugin
// callback runs.
std::vector<std::string>* s_seen = nullptr;
void probe_artwork() {
  char path[256];
  s_seen->push_back(psx_mod_current_resource_path("artwork", path, sizeof path) ? path : "(none)");
  s_seen->push_back(psx_mod_current_resource_path("other", path, sizeof path) ? path : "(none)");
}

TEST_F(GuestServices, AResourcePathBelongsToTheRunningPluginsFeature) {
  ASSERT_TRUE(mod_register_activation_plugin("test.probe", probe_artwork));
  ASSERT_TRUE(mod_register_activation_plugin("test.probe-g", probe_artwork));
  // Both features declare "artwork" and each has its own plugin name for the same probe, so only
  // the running plugin's feature can tell the two paths apart. "other" is declared but never given
  // a path.
  install("test.art", package("test.art", "f",
                              resource("f", "artwork") + resource("f", "other") + plugin("f", "test.probe") +
                                  "[[feature]]\nid = \"g\"\nname = \"G\"\ndefault_enabled = true\n" +
                                  resource("g", "artwork") + plugin("g", "test.probe-g")));
  // A second package with the same resource name but no plugin; its path must not turn up in the
  // results.
  install("test.else", package("test.else", "f", resource("f", "artwork")));
  initialize();
  feature("test.art", "f").resources["artwork"] = "/art/f.png";
  feature("test.art", "g").resources["artwork"] = "/art/g.png";
  feature("test.else", "f").resources["artwork"] = "/art/else.png";
  commit();

  std::vector<std::string> seen;
  s_seen = &seen;
  mod_runtime_activate_plugins();
  // The vector is local to this test, so the pointer is cleared as soon as activation is over.
  s_seen = nullptr;
  // Each callback adds two entries, artwork and then other, and feature f runs before g. The
  // result is f's path, none, g's path, none.
  EXPECT_EQ((std::vector<std::string>{"/art/f.png", "(none)", "/art/g.png", "(none)"}), seen);

  // Once activation returns no plugin is current, so the lookup fails and clears the buffer,
  // although the paths are still selected.
  char path[256] = "stale";
  EXPECT_EQ(0, psx_mod_current_resource_path("artwork", path, sizeof path)) << "outside a callback";
  EXPECT_EQ("", std::string(path));
  EXPECT_EQ(nullptr, state().current_plugin);
}

TEST_F(GuestServices, AResourcePathMustFitWithItsTerminator) {
  install("test.art", package("test.art", "f", resource("f", "artwork")));
  initialize();
  feature("test.art", "f").resources["artwork"] = "/a.png";  // 6 characters
  commit();
  // Setting the current plugin by hand takes the place of a callback, so the lookup can be tried
  // with exact sizes: 6 bytes leave no room for the terminator, 7 are just enough.
  ModResolution::Plugin running{"test.probe", "test.art", "f"};
  state().current_plugin = &running;
  char path[16];
  EXPECT_EQ(0, psx_mod_current_resource_path("artwork", path, 6));
  EXPECT_EQ(1, psx_mod_current_resource_path("artwork", path, 7));
  EXPECT_EQ("/a.png", std::string(path));
  EXPECT_EQ(0, psx_mod_current_resource_path("", path, sizeof path));
  EXPECT_EQ(0, psx_mod_current_resource_path(nullptr, path, sizeof path));
}

class GuestMemory : public testing::Test {
 protected:
  // Memory and the changed-page records are global, so both are set up anew for each test; the
  // checks for a clean page depend on it.
  void SetUp() override {
    const std::string bios = dir_.file("bios.bin");
    ASSERT_TRUE(kestrom_write_file(bios, std::string(512 * 1024, '\0')));
    memory_init(bios.c_str());
    dirty_ram_reset_for_boot();
  }
  TempDir dir_;
};

// A code write through the cached segment marks the physical page (low 29
// bits) as changed code and advances the generation; a plain write to a page
// above the kernel area does not.
TEST_F(GuestMemory, ACodeWordWriteMarksThePhysicalRange) {
  const uint32_t page = 0x00123000u >> PSX_RAM_PAGE_SHIFT;
  ASSERT_EQ(0u, psx_page_bit_test(dirty_ram_bitmap, page));
  // Kept across both writes: the plain one must leave the generation equal to this value, the code
  // write must move it on. The exact step is not fixed by the test.
  uint32_t gen = g_dirty_ram_code_gen;
  psx_mod_write_word(0x80123010u, 0x11111111u);
  EXPECT_EQ(gen, g_dirty_ram_code_gen);
  EXPECT_EQ(0u, psx_page_bit_test(dirty_ram_bitmap, page));

  psx_mod_write_code_word(0x80123ABCu, 0x0C0DE000u);
  EXPECT_NE(gen, g_dirty_ram_code_gen);
  EXPECT_EQ(1u, psx_page_bit_test(dirty_ram_bitmap, page));
  EXPECT_EQ(0u, psx_page_bit_test(dirty_ram_bitmap, page + 1));
  // 0x80123ABC, 0xA0123ABC and 0x00123ABC share their low 29 bits and so name one word. Stored
  // little-endian it is 00 E0 0D 0C, which puts 0xE0 at offset 1 and 0x0C0D in the upper half.
  EXPECT_EQ(0x0C0DE000u, psx_mod_read_word(0xA0123ABCu)) << "the same physical word, uncached";
  EXPECT_EQ(0xE0u, psx_mod_read_byte(0x00123ABDu));
  EXPECT_EQ(0x0C0Du, psx_mod_read_half(0x80123ABEu));
}

TEST_F(GuestMemory, ByteAndHalfWritesGoThroughTheBus) {
  // Clearing the word first fixes the byte that no later write touches. With 0xAB at offset 1 and
  // 0x1234 at offset 2 it reads 0x1234AB00 through the core's own accessor.
  psx_mod_write_word(0x80050000u, 0);
  psx_mod_write_byte(0x80050001u, 0xAB);
  psx_mod_write_half(0x80050002u, 0x1234);
  EXPECT_EQ(0x1234AB00u, psx_read_word(0x00050000u));
}

TEST_F(GuestMemory, PoolsHandOutZeroedAlignedGuestMemory) {
  const uint32_t a = psx_mod_alloc_guest_memory(10, 16);
  ASSERT_NE(0u, a);
  EXPECT_EQ(0u, a % 16);
  EXPECT_GE(a, 0x9F000000u);
  // The second block asks for a larger alignment than the first and must still start after its 10
  // bytes, so the two do not overlap.
  const uint32_t b = psx_mod_alloc_guest_memory(4, 256);
  EXPECT_EQ(0u, b % 256);
  EXPECT_GE(b, a + 10);
  const uint32_t d = psx_mod_alloc_gpu_dma_memory(8, 4);
  EXPECT_GE(d, 0x80F00000u);
  EXPECT_EQ(0u, d % 4);
  EXPECT_EQ(0u, psx_mod_read_word(d));
  // A negative size, a negative alignment or one that is not a power of two gives 0, which callers
  // must take as no memory.
  EXPECT_EQ(0u, psx_mod_alloc_guest_memory(-1, 4));
  EXPECT_EQ(0u, psx_mod_alloc_guest_memory(4, -4));
  EXPECT_EQ(0u, psx_mod_alloc_gpu_dma_memory(4, 3)) << "not a power of two";
}

// The display facts come through the host ports.
void fake_size(uint32_t* width, uint32_t* lines) {
  *width = 368;
  *lines = 240;
}
int32_t fake_margin(void) { return 40; }

TEST(GuestDisplay, WidthHeightAndMarginComeFromTheHostPorts) {
  // The ports are shared by the whole process, so the test starts by resetting them. Without a
  // host the width and margin read as 0.
  mod_set_host_ports(nullptr);
  EXPECT_EQ(0, psx_mod_display_width());
  EXPECT_EQ(0, psx_mod_widescreen_x_margin());
  // Starting from the current ports and replacing two of them leaves the others as they were.
  ModHostPorts ports = mod_host_ports();
  ports.display_size = fake_size;
  ports.ws_x_margin = fake_margin;
  mod_set_host_ports(&ports);
  EXPECT_EQ(368, psx_mod_display_width());
  EXPECT_EQ(240, psx_mod_display_height());
  EXPECT_EQ(40, psx_mod_widescreen_x_margin());
  // Puts the default ports back while the local set still exists, so later tests do not meet the
  // fakes.
  mod_set_host_ports(nullptr);
}

}  // namespace
