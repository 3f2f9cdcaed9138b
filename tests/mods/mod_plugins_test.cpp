// The plugin and built-in resolver registries.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_plugins.h"

using namespace KestromV4;

namespace {

// Exercises the registries of plugin callbacks and built-in resolvers, which outlive a single
// test. The two callbacks only count their calls, so a test can tell which one ran and how often.
// The fixture empties both registries and zeroes the counters before each of its tests. The
// linking test stays outside the fixture because clearing would also drop the static registration
// it looks for.
int g_activations = 0;
int g_vblanks = 0;
void activate() { ++g_activations; }
void vblank() { ++g_vblanks; }

// Nothing refers to the registrant's object; only a whole-archive link keeps
// its static initialiser. Runs before any test clears the registry.
TEST(PluginLinking, AnUnreferencedStaticRegistrationIsLinked) {
  EXPECT_TRUE(mod_plugin_registered("test.linked-registrant"));
}

class PluginRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    mod_clear_plugins_for_tests();
    mod_clear_builtin_resolvers_for_tests();
    g_activations = g_vblanks = 0;
  }
  // Clearing again here keeps this file's callbacks and resolvers from staying registered for
  // tests that run later without the fixture.
  void TearDown() override {
    mod_clear_plugins_for_tests();
    mod_clear_builtin_resolvers_for_tests();
  }
};

TEST_F(PluginRegistry, EachKindOfCallbackOncePerId) {
  EXPECT_FALSE(mod_plugin_registered("psx.cd-speed"));
  EXPECT_TRUE(mod_register_activation_plugin("psx.cd-speed", activate));
  // The id is the key, not the function: a different callback under a taken id is refused too. Had
  // it replaced the first, the activation below would count as a vblank, giving 0 and 3 instead of
  // 1 and 2.
  EXPECT_FALSE(mod_register_activation_plugin("psx.cd-speed", vblank));
  // Activation and vblank callbacks have separate slots under one id, so this succeeds although
  // the id is already known.
  EXPECT_TRUE(mod_register_vblank_plugin("psx.cd-speed", vblank));
  EXPECT_FALSE(mod_register_vblank_plugin("psx.cd-speed", vblank));
  EXPECT_TRUE(mod_plugin_registered("psx.cd-speed"));

  mod_invoke_activation_plugin("psx.cd-speed");
  mod_invoke_vblank_plugin("psx.cd-speed");
  mod_invoke_vblank_plugin("psx.cd-speed");
  mod_invoke_activation_plugin("psx.other");  // nothing there: nothing runs
  EXPECT_EQ(1, g_activations);
  EXPECT_EQ(2, g_vblanks);
}

TEST_F(PluginRegistry, InvalidIdsAndNullCallbacksAreRefused) {
  // In turn: an upper-case letter, a trailing dot, a leading dot, an empty id and a space.
  for (const char* id : {"Psx.speed", "psx.", ".psx", "", "a b"}) {
    EXPECT_FALSE(mod_register_activation_plugin(id, activate)) << id;
    // The psx_ functions return 1 or 0 instead of a bool, and must refuse the same ids.
    EXPECT_EQ(0, psx_mod_register_vblank_plugin(id, vblank)) << id;
    EXPECT_FALSE(mod_plugin_registered(id)) << id;
  }
  EXPECT_FALSE(mod_register_activation_plugin("psx.null", nullptr));
  EXPECT_EQ(0, psx_mod_register_activation_plugin("psx.null", nullptr));
  EXPECT_FALSE(mod_plugin_registered("psx.null"));
  registered_plugins()["psx.empty"];  // an entry without callbacks is not registered
  EXPECT_FALSE(mod_plugin_registered("psx.empty"));
  // Invoking an entry that exists but has no callback must do nothing rather than call through
  // null.
  mod_invoke_activation_plugin("psx.empty");
  EXPECT_EQ(0, g_activations);
  // The C signature allows a null id; it gives 0 like any other refused id.
  EXPECT_EQ(0, psx_mod_register_activation_plugin(nullptr, activate));

  EXPECT_EQ(1, psx_mod_register_activation_plugin("psx.c-entry", activate));
  EXPECT_EQ(0, psx_mod_register_activation_plugin("psx.c-entry", activate));
  EXPECT_EQ(1, psx_mod_register_vblank_plugin("psx.c-entry", vblank));
  // The C functions fill the same registry that the C++ query reads.
  EXPECT_TRUE(mod_plugin_registered("psx.c-entry"));
}

TEST_F(PluginRegistry, BuiltinResolversOncePerValidId) {
  // Adds one write tagged with the package's id, so the call at the end can show that the stored
  // resolver received its arguments and filled the caller's vector.
  const ModBuiltinResolver resolver = [](const ModPackage& package, const ModSelection&,
                                         const ModBuiltinResolverContext&, std::vector<ModResolution::Write>& writes,
                                         std::vector<std::string>&) {
    ModResolution::Write w;
    w.package = package.id;
    writes.push_back(w);
    return true;
  };
  EXPECT_TRUE(mod_register_builtin_resolver("speed", resolver));
  EXPECT_FALSE(mod_register_builtin_resolver("speed", resolver));
  EXPECT_FALSE(mod_register_builtin_resolver("Speed", resolver));
  EXPECT_FALSE(mod_register_builtin_resolver("other", ModBuiltinResolver()));
  // One entry after four attempts: the duplicate, the upper-case id and the empty resolver left
  // nothing behind.
  ASSERT_EQ(1u, builtin_resolvers().size());

  ModPackage package;
  package.id = "pkg";
  ModActivePackages active;
  active.emplace("pkg", package);
  const std::map<std::string, ModSelection> selections;
  std::vector<ModResolution::Write> writes;
  std::vector<std::string> errors;
  EXPECT_TRUE(builtin_resolvers().at("speed")(package, ModSelection(), {active, selections}, writes, errors));
  ASSERT_EQ(1u, writes.size());
  EXPECT_EQ("pkg", writes[0].package);
}

}  // namespace
