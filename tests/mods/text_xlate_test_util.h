#pragma once
// Helpers of the translation layer's tests: table folders loaded through the
// layer's own entry, a guest RAM of the console's size, and Python for the
// independent checks.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

// Writes the files (name, text) into a fresh `translations` folder under
// dir and runs text_xlate_init(dir, language) with PSX_LANG unset; returns
// what the layer printed on standard error.
std::string xlate_load(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                       const char* language);

// The 2 MiB of guest RAM, zero-filled, with `bytes` at the guest address.
struct GuestRam {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(2 * 1024 * 1024, 0);
  uint8_t* data() { return bytes.data(); }
  void put(uint32_t addr, const std::vector<uint8_t>& b);
  std::vector<uint8_t> at(uint32_t addr, size_t n) const;
};

// Runs the Python program with `input` on its standard input; its output
// without the final line feed, or "<failed>" when it exits with an error.
std::string python_output(const std::string& program, const std::string& input);
