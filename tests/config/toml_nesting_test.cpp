// The nesting bound every TOML reader passes before the parser: hostile
// files of 10,000 levels (about 20 KB) are refused by name instead of running
// the parser out of stack, while brackets inside strings and comments, and
// the deepest nesting allowed, still read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_loader.h"
#include "config/game_options.h"
#include "config/toml_access.h"
#include "config/user_settings.h"
#include "tests/config/config_test_util.h"

using namespace KestromV4;
using config_test::Project;
using config_test::thrown_text;

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// `depth` arrays inside one another, as the value of key a.
std::string arrays(int depth) { return "a = " + repeat("[", depth) + repeat("]", depth) + "\n"; }
// `depth` inline tables inside one another.
std::string tables(int depth) { return "a = " + repeat("{b=", depth - 1) + "{}" + repeat("}", depth - 1) + "\n"; }

TEST(TomlNesting, HostileFilesAreRefusedByName) {
  const Project project;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"10,000 arrays", arrays(10000)},
      {"10,000 inline tables", tables(10000)},
      {"arrays and tables by turns", "a = " + repeat("[{b=", 5000) + "\n"},
      {"unclosed arrays", "a = " + repeat("[", 10000)},
      {"65 arrays", arrays(65)},
      {"after a string with brackets", "s = \"]]]]\"\n" + arrays(65)},
      {"after a multi-line string ending in quotes", "a = [\"\"\"x\"\"\"\", " + repeat("[", 70) + "\n"},
  };
  for (const auto& [what, text] : cases) {
    const std::string path = project.write("deep.toml", text);
    EXPECT_EQ(path + ": nested too deeply", thrown_text([&] { cfg::parse_toml_file(path); })) << what;
    EXPECT_EQ(path + ": nested too deeply", thrown_text([&] { cfg::require_shallow_nesting(text, path); })) << what;
  }
}

TEST(TomlNesting, BracketsThatDoNotNestAndTheDeepestAllowedLevelRead) {
  const Project project;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"64 arrays", arrays(64)},
      {"64 inline tables", tables(64)},
      {"brackets in basic strings", "a = \"" + repeat("[", 200) + "\"\nb = \"\\\"[[[[\"\n"},
      {"brackets in literal strings", "a = '" + repeat("{", 200) + "'\n"},
      {"brackets in multi-line strings", "a = \"\"\"\n" + repeat("[", 200) + "\n\"\"\"\nb = '''" + repeat("[", 200) +
                                             "'''\n"},
      {"brackets in comments", "# " + repeat("[", 200) + "\na = 1\n"},
      {"many tables one after another", repeat("[[t]]\nv = [[1], [2]]\n", 2000)},
  };
  for (const auto& [what, text] : cases) {
    const std::string path = project.write("ok.toml", text);
    EXPECT_EQ("<no exception>", thrown_text([&] { cfg::parse_toml_file(path); })) << what;
  }
}

// Every reader of a TOML file the user or a package can hand the program.
TEST(TomlNesting, EveryConfigurationReaderRefusesTheFile) {
  const Project project;
  const std::string deep = arrays(10000);

  const std::string game = project.write("game.toml", "[game]\nname = \"x\"\n" + deep);
  EXPECT_EQ(game + ": nested too deeply", thrown_text([&] { load_game_config(game); }));

  const std::string options = project.write("game_options.toml", deep);
  EXPECT_EQ(options + ": nested too deeply", thrown_text([&] { load_game_options(options); }));

  const std::string settings = project.write("settings.toml", deep);
  UserSettings loaded;
  EXPECT_EQ("<no exception>", thrown_text([&] { loaded = load_user_settings(settings); }));
  EXPECT_TRUE(loaded.parse_failed);
}

}  // namespace
