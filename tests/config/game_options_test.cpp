// Persistent game options: the definition file, the values file, the store
// hook, saving from guest RAM and the debug report.
#include <gtest/gtest.h>

#include <toml.hpp>

#include <cstdio>
#include <cstring>

#include "config/game_options.h"
#include "core/memory.h"
#include "tests/config/config_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace KestromV4;
using config_test::thrown_text;

// The value is stored low byte first, and each byte's address is masked on its own, so KSEG0
// addresses index the ram array and odd addresses need no alignment. For example, poke(0x800F0003,
// 0xBEEF, 2) puts 0xEF at RAM offset 0xF0003 and 0xBE at 0xF0004.
void poke(uint32_t addr, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) ram[(addr + i) & PSX_RAM_MASK] = static_cast<uint8_t>(value >> (8 * i));
}

// The report is cut to the buffer, not written past it, so a report longer than 8191 characters
// would make the find() checks of the callers miss text near its end.
std::string debug_json() {
  char buf[8192];
  game_options_debug_json(buf, sizeof buf);
  return buf;
}

// The armed options and the guest RAM are global and outlive a test, while gtest builds a new
// fixture object, and so a new dir_, for each one. A test therefore has to start from known RAM
// and leave nothing armed behind.
class GameOptions : public ::testing::Test {
 protected:
  // Saving depends on whether the option bytes are zero, so bytes left by an earlier test would
  // change what is written.
  void SetUp() override { std::memset(ram, 0, PSX_RAM_SIZE); }
  // Arming a count of 0 replaces the test's options, so the store hook and the saver no longer
  // refer to its values file.
  void TearDown() override { game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }
  TempDir dir_;
};

// Three options cover the optional keys: max alone, min alone, and both with a negative min.
// Addresses are hex strings with or without the 0x prefix.
TEST_F(GameOptions, DefinitionFile) {
  const std::string path = dir_.file("game_options.toml");
  kestrom_write_file(path, std::string(
      "[[option]]\nname = \"volume\"\naddr = \"800F0000\"\nsize = 1\ninit_store_pc = \"80012340\"\n"
      "max = 5\n"
      "[[option]]\nname = \"language\"\naddr = \"0x000F0002\"\nsize = 2\nmin = 3\n"
      "[[option]]\nname = \"speed\"\naddr = \"800F0004\"\nsize = 1\nmin = -2\nmax = 2\n"));
  const std::vector<GameOption> opts = load_game_options(path);
  ASSERT_EQ(3u, opts.size());
  EXPECT_EQ("volume", opts[0].name);
  EXPECT_EQ(0x800F0000u, opts[0].addr);
  EXPECT_EQ(1u, opts[0].size);
  EXPECT_EQ(0x80012340u, opts[0].init_store_pc);
  EXPECT_TRUE(opts[0].has_range);
  EXPECT_EQ(0, opts[0].min);  // max alone: 0..max
  EXPECT_EQ(5, opts[0].max);
  // The loader keeps the address as written and does not lift the physical form to KSEG0. Matching
  // the different forms of one address is left to the store hook, which ValuesFileLines checks.
  EXPECT_EQ(0x000F0002u, opts[1].addr);
  EXPECT_EQ(2u, opts[1].size);
  // An option without init_store_pc loads with 0 there, so 0 stands for "not given".
  EXPECT_EQ(0u, opts[1].init_store_pc);
  EXPECT_FALSE(opts[1].has_range);  // min without max is ignored
  EXPECT_TRUE(opts[2].has_range);
  EXPECT_EQ(-2, opts[2].min);
  EXPECT_EQ(2, opts[2].max);
}

TEST_F(GameOptions, DefinitionFileErrors) {
  // Each definition text breaks one rule and is paired with the whole exception text. The message
  // names the option and the field, and the "(stoul)" at the end matches the what() text that
  // libstdc++ gives when std::stoul finds no digits.
  const std::pair<std::string, std::string> cases[] = {
      {"[[option]]\nname = \"vol\"\naddr = \"1\"\nsize = 3\n",
       "game_options [[option]] 'vol' size must be 1 or 2: 3"},
      {"[[option]]\nname = \"vol\"\naddr = \"1\"\nsize = 1\nmax = 1\nmin = 3\n",
       "game_options 'vol' max (1) < min (3)"},
      {"[[option]]\nname = \"vol\"\naddr = \"zz\"\nsize = 1\n",
       "config field 'game_options [[option]] 'vol' addr': expected hex string, got 'zz' (stoul)"},
      {"[[option]]\nname = \"vol\"\naddr = \"1\"\nsize = 1\ninit_store_pc = \"x\"\n",
       "config field 'game_options 'vol' init_store_pc': expected hex string, got 'x' (stoul)"},
  };
  for (const auto& [text, message] : cases) {
    kestrom_write_file(dir_.file("o.toml"), text);
    EXPECT_EQ(message, thrown_text([&] { load_game_options(dir_.file("o.toml")); })) << text;
  }
  // From here on the TOML library or a lookup throws, so only the exception type is checked. An
  // integer addr is a type error and is not converted, even though the string "1" would be
  // accepted.
  kestrom_write_file(dir_.file("o.toml"), std::string("[[option]]\nname = \"v\"\naddr = 1\nsize = 1\n"));
  EXPECT_THROW(load_game_options(dir_.file("o.toml")), toml::type_error);
  // The key exists but is a plain integer and not an array of tables, which is an error, unlike a
  // file with no option key at all.
  kestrom_write_file(dir_.file("o.toml"), std::string("option = 5\n"));
  EXPECT_THROW(load_game_options(dir_.file("o.toml")), toml::type_error);
  // The option has no name, and a missing required key surfaces as std::out_of_range.
  kestrom_write_file(dir_.file("o.toml"), std::string("[[option]]\naddr = \"1\"\nsize = 1\n"));
  EXPECT_THROW(load_game_options(dir_.file("o.toml")), std::out_of_range);
  kestrom_write_file(dir_.file("o.toml"), std::string("[[option]\n"));
  EXPECT_THROW(load_game_options(dir_.file("o.toml")), toml::syntax_error);
  // Having no options is not an error: valid TOML without an option table, an absent file and an
  // empty path each give an empty list. Only a file that is there and malformed throws.
  kestrom_write_file(dir_.file("o.toml"), std::string("title = \"x\"\n"));
  EXPECT_TRUE(load_game_options(dir_.file("o.toml")).empty());
  EXPECT_TRUE(load_game_options(dir_.file("absent.toml")).empty());
  EXPECT_TRUE(load_game_options("").empty());
}

// Each line of the text tries one parsing rule, and the values the hook returns show which lines
// took effect. Keys must match from the first column, numbers follow C prefixes, and lines that
// are blank, commented or without an equals sign are passed over.
TEST_F(GameOptions, ValuesFileLines) {
  const std::string values = dir_.file("game.options");
  kestrom_write_file(values, std::string(
      "# saved\n\nformat_version=1\nvolume=7\n language=9\nhex=0x10\noct=010\nnoequals\n"
      "ranged=99999999999\nranged=4\nvolume=8\n\r\nunknown=3\n"));
  const uint32_t addrs[5] = {0x800F0000u, 0x800F0002u, 0x800F0004u, 0x800F0006u, 0x800F0008u};
  const uint8_t sizes[5] = {1, 2, 1, 1, 1};
  const char* names[5] = {"volume", "language", "hex", "oct", "ranged"};
  const int32_t mins[5] = {0, 0, 0, 0, 0};
  // Only "ranged" has a tight limit. 99999999999 is above 5 and is refused, while the later 4 is
  // accepted, so a refused line does not block a good one for the same option.
  const int32_t maxs[5] = {100, 100, 100, 100, 5};
  game_options_configure(values.c_str(), addrs, sizes, names, mins, maxs, 5);
  // The second argument is the value the guest is storing. The hook returns the loaded value if
  // the option at that address has one, and otherwise this argument unchanged, so a result of 1
  // means that nothing was loaded.
  EXPECT_EQ(8u, psx_game_option_store(0x800F0000u, 1));   // a later line overwrites
  EXPECT_EQ(1u, psx_game_option_store(0x800F0002u, 1));   // " language" is another key
  EXPECT_EQ(16u, psx_game_option_store(0x800F0004u, 1));
  EXPECT_EQ(8u, psx_game_option_store(0x800F0006u, 1));   // leading zero: octal
  EXPECT_EQ(4u, psx_game_option_store(0x800F0008u, 1));   // the saturated value was rejected
  EXPECT_EQ(77u, psx_game_option_store(0x800F000Cu, 77)); // no option there
  // Physical and KSEG1 forms reach the option armed at its KSEG0 form.
  EXPECT_EQ(16u, psx_game_option_store(0x000F0004u, 1));
  EXPECT_EQ(16u, psx_game_option_store(0xA00F0004u, 1));
  // The five matches are volume=7, hex, oct, ranged=4 and volume=8, so a repeated key counts each
  // time. The single rejection is the oversized ranged line; " language" and "unknown" count as
  // neither.
  const std::string json = debug_json();
  EXPECT_NE(std::string::npos, json.find("\"have_file\":1,\"fopen\":1,\"matched\":5,\"rejected\":1,"
                                         "\"version_rejected\":0"))
      << json;
}

TEST_F(GameOptions, NewerFormatVersionLoadsNothing) {
  const std::string values = dir_.file("game.options");
  const uint32_t addr = 0x800F0000u;
  const uint8_t size = 1;
  const char* name = "volume";
  // The version line comes first, so volume=7 after it is not even matched. The report then shows
  // fopen 1 with have_file 0, which tells a refused file from a missing one, where both are 0.
  kestrom_write_file(values, std::string("format_version=2\nvolume=7\n"));
  game_options_configure(values.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
  EXPECT_EQ(3u, psx_game_option_store(addr, 3));
  EXPECT_NE(std::string::npos, debug_json().find("\"have_file\":0,\"fopen\":1,\"matched\":0,"
                                                 "\"rejected\":0,\"version_rejected\":1"));
  // Values before the version line still show as loaded, but are not handed out.
  kestrom_write_file(values, std::string("volume=7\nformat_version=3\n"));
  game_options_configure(values.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
  EXPECT_EQ(3u, psx_game_option_store(addr, 3));
  // The valid flag alone does not decide what the hook returns: the report still shows 7 as loaded
  // and valid, although the store above kept the guest's 3.
  EXPECT_NE(std::string::npos, debug_json().find("\"loaded\":7,\"valid\":1")) << debug_json();
}

TEST_F(GameOptions, ArmsAtMost32AndCutsNames) {
  uint32_t addrs[40];
  uint8_t sizes[40];
  std::vector<std::string> storage;
  const char* names[40];
  for (int i = 0; i < 40; ++i) {
    // One-byte options two bytes apart never overlap, so each address belongs to one option at
    // most.
    addrs[i] = 0x800F0000u + 2 * i;
    sizes[i] = 1;
    storage.push_back("option_" + std::to_string(i));
  }
  storage[0] = std::string(40, 'n');  // 40 characters: armed as its first 31
  // The pointers are taken only after storage has stopped growing and storage[0] has its final
  // text. Taken earlier, they could dangle when the vector reallocates or the string is
  // reassigned.
  for (int i = 0; i < 40; ++i) names[i] = storage[i].c_str();
  names[1] = nullptr;  // armed as "f"
  // The 31-character key supplies the 6 expected for option 0, since the armed name is the cut
  // one. The option_35 line shows that a value in the file does not help an option beyond the
  // limit.
  kestrom_write_file(dir_.file("v"), std::string(40, 'n') + "=5\n" + std::string(31, 'n') + "=6\nf=9\n"
                                         "option_35=1\n");
  game_options_configure(dir_.file("v").c_str(), addrs, sizes, names, nullptr, nullptr, 40);
  EXPECT_EQ(6u, psx_game_option_store(addrs[0], 0));
  EXPECT_EQ(9u, psx_game_option_store(addrs[1], 0));
  // Index 35 lies past the 32 armed options (0 to 31), so the guest's 2 comes back and not the 1
  // from the file.
  EXPECT_EQ(2u, psx_game_option_store(addrs[35], 2));  // not armed
  const std::string json = debug_json();
  EXPECT_EQ(0u, json.find("{\"count\":32,")) << json;
  EXPECT_NE(std::string::npos, json.find("\"name\":\"" + std::string(31, 'n') + "\""));
}

TEST_F(GameOptions, NothingWrittenWhileAllZeroWithoutFile) {
  const std::string values = dir_.file("game.options");
  const uint32_t addrs[2] = {0x800F0000u, 0x800F0003u};
  const uint8_t sizes[2] = {1, 2};
  const char* names[2] = {"volume", "flags"};
  game_options_configure(values.c_str(), addrs, sizes, names, nullptr, nullptr, 2);
  // No file was found and both options read 0 from RAM, so the save is skipped and no file
  // appears.
  game_options_save_now();
  EXPECT_FALSE(fs::exists(values));
  // One non-zero value: every armed option is written; the odd size-2 option
  // reads its low byte at A and its high byte at A + 1.
  poke(0x800F0003u, 0xBEEF, 2);
  game_options_save_now();
  // The flags bytes are 0xEF and 0xBE, which give 239 + 190 * 256 = 48879; values are written in
  // decimal.
  EXPECT_EQ("# Persistent game options (issue #5). Written by the runtime on exit.\n"
            "format_version=1\nvolume=0\nflags=48879\n",
            config_test::read_text(values));
  // With a file that supplied values, all-zero values are written too.
  game_options_configure(values.c_str(), addrs, sizes, names, nullptr, nullptr, 2);
  std::memset(ram, 0, PSX_RAM_SIZE);
  game_options_save_now();
  EXPECT_EQ("# Persistent game options (issue #5). Written by the runtime on exit.\n"
            "format_version=1\nvolume=0\nflags=0\n",
            config_test::read_text(values));
}

// Tests run as root, so the failure is provoked by a name too long to leave
// room for the temporary file's.
TEST_F(GameOptions, FailedSaveKeepsOldFile) {
  // 247 + 8 characters make a name of 255, the usual Linux limit for one path component. The
  // values file itself can still be created, but a longer temporary name beside it cannot.
  const std::string values = dir_.file(std::string(247, 'o') + ".options");
  kestrom_write_file(values, std::string("volume=3\n"));
  const uint32_t addr = 0x800F0000u;
  const uint8_t size = 1;
  const char* name = "volume";
  game_options_configure(values.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
  // RAM holds 9 while the file says 3, so a save that did get through would show in the comparison
  // below.
  poke(addr, 9, 1);
  testing::internal::CaptureStderr();
  game_options_save_now();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("volume=3\n", config_test::read_text(values));
  // A result of 0 from find() means the warning begins with this text; what follows it is left
  // open.
  EXPECT_EQ(0u, err.find("kestrom: warning: game options not saved: " + values +
                         ": cannot create temporary file: File name too long"))
      << err;
}

TEST_F(GameOptions, DebugJsonIsEscapedAndBounded) {
  // On Linux a backslash is an ordinary file name character, so this is one directory. The report
  // writes the path with forward slashes, hence a/b below, whereas a backslash in an option name
  // is kept and escaped.
  fs::create_directory(dir_.path() / "a\\b");
  const std::string values = (dir_.path() / "a\\b" / "x\".options").string();
  const uint32_t addrs[2] = {0x800F0000u, 0x800F0001u};
  const uint8_t sizes[2] = {1, 2};
  const char* names[2] = {"quote\"back\\slash\ttab", "plain"};
  const int32_t mins[2] = {-5, 0};
  const int32_t maxs[2] = {5, 65535};
  // The bytes in RAM become FF, 02, 03. The one-byte option reads 255, which is reported although
  // its max is 5, and the two-byte option at the next, odd address reads 0x0302 = 770.
  poke(0x800F0000u, 0x0302FF, 3);
  game_options_configure(values.c_str(), addrs, sizes, names, mins, maxs, 2);
  const std::string expected =
      "{\"count\":2,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,\"version_rejected\":0,"
      "\"format_version\":1,\"path\":\"" + dir_.path().string() + "/a/b/x\\\".options\",\"fields\":["
      "{\"name\":\"quote\\\"back\\\\slash\\u0009tab\",\"addr\":\"0x800F0000\",\"size\":1,\"min\":-5,"
      "\"max\":5,\"loaded\":0,\"valid\":0,\"cur\":255},"
      "{\"name\":\"plain\",\"addr\":\"0x800F0001\",\"size\":2,\"min\":0,\"max\":65535,\"loaded\":0,"
      "\"valid\":0,\"cur\":770}]}";
  char buf[4096];
  std::memset(buf, 'Z', sizeof buf);
  // The result is the text length without the terminating NUL, as with snprintf.
  EXPECT_EQ(static_cast<int>(expected.size()), game_options_debug_json(buf, sizeof buf));
  EXPECT_EQ(expected, std::string(buf));

  // A small buffer: never written past, always terminated; the result counts
  // the text that did not fit.
  for (int size : {1, 10, 100, static_cast<int>(expected.size())}) {
    // Filling with 'Z' makes a stray write visible at buf[size]. When size equals the text length
    // there is still one byte too few, because the NUL takes the last place and the closing brace
    // is dropped.
    std::memset(buf, 'Z', sizeof buf);
    const int n = game_options_debug_json(buf, size);
    EXPECT_EQ(expected.substr(0, size - 1), std::string(buf)) << size;
    EXPECT_EQ('Z', buf[size]) << size;
    // A result of at least size tells the caller that the text was cut.
    EXPECT_GE(n, size) << size;
  }
  EXPECT_GT(game_options_debug_json(nullptr, 0), 2);  // no buffer: only counted
}

// The values survive a save at exit in one process and a load in another.
TEST(GameOptionsProcess, ValuesSurviveAFreshProcess) {
  TempDir dir;
  const std::string values = dir.file("SLUS-99999.options");
  const std::string probe = GAME_OPTIONS_PROBE;
  // The probe registers the save with atexit, so the file is written after its main returns and is
  // complete once system() comes back. The command goes through the shell unquoted, so the paths
  // must not contain blanks or shell characters.
  ASSERT_EQ(0, std::system((probe + " " + values + " save 7 0x1234 0xBEEF").c_str()));
  EXPECT_EQ("# Persistent game options (issue #5). Written by the runtime on exit.\n"
            "format_version=1\nvolume=7\nlanguage=4660\nflags=48879\n",
            config_test::read_text(values));
  // The load run stores 0xDEAD at each address, so an option that was not loaded would print 57005
  // in place of its saved value.
  FILE* out = popen((probe + " " + values + " load").c_str(), "r");
  ASSERT_NE(nullptr, out);
  std::string text;
  char line[256];
  while (fgets(line, sizeof line, out)) text += line;
  // pclose waits for the probe and returns its exit status, so a run that ended with the usage
  // code 2 fails here even if it printed something.
  EXPECT_EQ(0, pclose(out));
  EXPECT_EQ("volume=7\nlanguage=4660\nflags=48879\n", text);

  // A run whose values are all zero and that found no file writes nothing.
  const std::string fresh = dir.file("fresh.options");
  ASSERT_EQ(0, std::system((probe + " " + fresh + " save 0 0 0").c_str()));
  EXPECT_FALSE(fs::exists(fresh));
}

}  // namespace
