#pragma once
// Shell commands' output for the launcher tests, and a PNG read with an
// independent decoder (tests/launcher/png_rgb.py, Python's zlib): "W H
// COLOURS" and one "R G B" line per asked pixel, or "error: ...".
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

// What a shell command prints on standard output.
inline std::string launcher_command_output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

inline std::string launcher_png_probe(const std::string& path, const std::vector<std::string>& points = {}) {
  std::string cmd = "python3 '" + kestrom_source_path("tests/launcher/png_rgb.py") + "' '" + path + "'";
  for (const std::string& p : points) cmd += " " + p;
  std::string out = launcher_command_output(cmd + " 2>&1");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
