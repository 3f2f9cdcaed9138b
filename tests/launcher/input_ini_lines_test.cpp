// The input.ini line reader both sides use: comments, headers, key lines.
#include <gtest/gtest.h>

#include <string>

#include "launcher/input_ini_lines.h"

namespace {

// Every line the reader reports: "[name]" for a header, else
// "section:key=value|raw_value", one per line.
std::string events(const std::string& text) {
  std::string out;
  // Lines that are skipped add nothing to the result, so a comment, a blank line or a rejected
  // header shows up as a missing entry.
  input_ini_read(text, [&](const InputIniLine& line) {
    if (line.header) {
      out += "[" + line.section + "]\n";
    } else {
      // A key line carries the section of the last accepted header, or an empty one before the
      // first. For "abc = Pad #2 ; mine" the value stops at the '#' and gives "Pad", while the raw
      // value keeps the rest.
      out += line.section + ":" + line.key + "=" + line.value + "|" + line.raw_value + "\n";
    }
  });
  return out;
}

// Section names and keys are lowered, values keep their case. A rejected header leaves the current
// section as it was, whereas "[]" does change it, to the empty name.
TEST(InputIniLines, Rows) {
  const std::string long_value(300, 'x');
  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } rows[] = {
      {"comments and blank lines", "; c\n  # c = d\n\n \t\n", ""},
      {"a key line before any header", "Up = DpUp\n", ":up=DpUp|DpUp\n"},
      {"header trimmed and lowered, comment after it", "[ Mapping.ABC ] ; pad\nx=1\n",
       "[mapping.abc]\nmapping.abc:x=1|1\n"},
      {"words after ']' make no header", "[mapping]\n[other] extra\ncross = a\n", "[mapping]\nmapping:cross=a|a\n"},
      {"no closing bracket makes no header", "[mapping]\n[other\ncross = a\n", "[mapping]\nmapping:cross=a|a\n"},
      {"empty brackets name the empty section", "[mapping]\n[]\ncross = a\n", "[mapping]\n[]\n:cross=a|a\n"},
      {"a comment ends the value; the raw value keeps it", "[gamepads]\nabc = Pad #2 ; mine\n",
       "[gamepads]\ngamepads:abc=Pad|Pad #2 ; mine\n"},
      {"'=' inside a comment makes no key line", "[mapping]\ncross # = a\n", "[mapping]\n"},
      {"split at the first '='", "[m]\n a \t= b = c \n", "[m]\nm:a=b = c|b = c\n"},
      {"an empty key and an empty value", "[m]\n= x\ny =\n", "[m]\nm:=x|x\nm:y=|\n"},
      {"carriage returns and no final line feed", "[m]\r\nup = dpup\r\ndown = dpdown",
       "[m]\nm:up=dpup|dpup\nm:down=dpdown|dpdown\n"},
      {"a long line is one line", "[m]\nname = " + long_value + "\n", "[m]\nm:name=" + long_value + "|" + long_value + "\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(events(row.text), row.expected) << row.what;
}

TEST(InputIniLines, HeaderOfOneLine) {
  // A starting value that no line below contains, so the first accepted header has to overwrite
  // it.
  std::string name = "kept";
  EXPECT_TRUE(input_ini_header("  [Mapping]  # default map", &name));
  EXPECT_EQ(name, "mapping");
  EXPECT_FALSE(input_ini_header("; [mapping]", &name));
  EXPECT_FALSE(input_ini_header("[mapping", &name));
  // The bracket must be the first thing on the line after blanks; one inside a value does not
  // count.
  EXPECT_FALSE(input_ini_header("x = [mapping]", &name));
  EXPECT_EQ(name, "mapping");  // untouched by lines that are no header
  // The name may be null when the caller just wants to know whether the line is a header.
  EXPECT_TRUE(input_ini_header("[gamepads]", nullptr));
}

}  // namespace
