#pragma once
// A mod store for the plugin tests: feature packages for game "GAME" written
// by the test, the runtime initialised on it and a plan committed.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_runtime_state.h"
#include "tests/support/fixtures.h"

namespace ptest {

// A boolean, an integer (0..4096) and a choice option of a feature.
std::string bool_option(const std::string& feature, const std::string& id, bool value = false);
std::string int_option(const std::string& feature, const std::string& id, int value = 0);
std::string resource(const std::string& feature, const std::string& id);
std::string plugin(const std::string& feature, const std::string& id);

// A format 5 package whose one feature is on by default, then `entries`.
std::string package(const std::string& id, const std::string& feature, const std::string& entries);

class PluginStore : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void install(const std::string& id, const std::string& text) const;
  // Initialises the runtime on the store (no plan yet).
  void initialize() const;
  // Commits the store's selections; the plan must resolve.
  void commit() const;
  // The store's selection of one feature, to change after the commit.
  static KestromV4::ModFeatureSelection& feature(const std::string& package_id, const std::string& feature_id);

  TempDir dir_;
};

}  // namespace ptest
