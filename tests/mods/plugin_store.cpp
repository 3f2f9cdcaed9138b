/*
 * Builds manifest text for the plugin tests and drives the global mod runtime over a temporary
 * store. A test joins option, resource and plugin entries into a package text, installs it,
 * initialises the runtime and then commits. The runtime state is shared by the whole process, so
 * set-up rebuilds the plugin registry and tear-down drops what a test left behind.
 */
#include "tests/mods/plugin_store.h"

#include "mods/mod_builtins.h"
#include "mods/mod_host_ports.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "tests/mods/manifest_test_util.h"

namespace ptest {

// The arguments go into the TOML unescaped, here and in the builders below, so they must not hold
// quotes or backslashes.
std::string bool_option(const std::string& feature, const std::string& id, bool value) {
  return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"boolean\"\ndefault = \"" + (value ? "true" : "false") + "\"\n";
}

std::string int_option(const std::string& feature, const std::string& id, int value) {
  return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"integer\"\nmin = 0\nmax = 4096\ndefault = " + std::to_string(value) + "\n";
}

std::string resource(const std::string& feature, const std::string& id) {
  return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\n";
}

std::string plugin(const std::string& feature, const std::string& id) {
  return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n";
}

// `entries` lands right after the feature's keys, so it must open with a table header of its own;
// a bare key would become part of the feature.
std::string package(const std::string& id, const std::string& feature, const std::string& entries) {
  return "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"GAME\"\n" +
         "[[feature]]\nid = \"" + feature + "\"\nname = \"F\"\ndefault_enabled = true\n" + entries;
}

void PluginStore::SetUp() {
  // The built-ins as the program registers them, whatever an earlier test
  // left in the registry.
  KestromV4::mod_clear_plugins_for_tests();
  psx_register_builtin_speed_plugins();
  psx_register_builtin_pgxp_plugin();
  psx_register_builtin_bezel_plugin();
  ASSERT_TRUE(kestrom_write_file(dir_.file("disc.bin"), std::string(2352, '\0')));
}

void PluginStore::TearDown() {
  KestromV4::mod_set_host_ports(nullptr);
  KestromV4::state().current_plugin = nullptr;
}

// The version is fixed to the 1.0.0 that package() writes into the manifest.
void PluginStore::install(const std::string& id, const std::string& text) const {
  mtest::store_manifest(dir_.path() / "mods", id, "1.0.0", text);
}

void PluginStore::initialize() const {
  std::string error;
  ASSERT_TRUE(KestromV4::mod_runtime_initialize(dir_.path() / "mods", "GAME", 0x80010000u, dir_.file("main.exe"),
                                                &error))
      << error;
}

void PluginStore::commit() const {
  std::string error;
  // A failed assertion leaves this method but not the test that called it, which runs on.
  ASSERT_TRUE(KestromV4::mod_runtime_commit(dir_.file("disc.bin"), &error)) << error;
}

// The lookups use operator[], so an unknown id adds an empty selection and gives no error. The
// reference points into the global state.
KestromV4::ModFeatureSelection& PluginStore::feature(const std::string& package_id, const std::string& feature_id) {
  return KestromV4::state().manager.selections[package_id].features[feature_id];
}

}  // namespace ptest
