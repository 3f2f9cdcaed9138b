#pragma once
// The command line: a few long options and at most one positional word (the
// BIOS). Parsing only records values; start-up applies them at fixed points
// later, which is what gives the command line the last word.
#include <optional>
#include <string>
#include <vector>

#include "host/psx_netplay.h"

struct StartupArgs {
  std::string bios = "bios/SCPH1001.BIN";
  bool bios_explicit = false;
  std::optional<std::string> game;
  std::optional<std::string> disc;
  std::optional<std::string> memcard_dir;
  int renderer = -1;  // 0 software, 1 OpenGL, 2 Vulkan; -1 none
  std::optional<std::string> window_title;
  bool launcher_forced = false;
  bool launcher_suppressed = false;
  // Loopback port for the debug server; 0 = none. Start-up starts the server
  // when this (or the game configuration) names a port.
  int debug_port = 0;
  bool debug_port_given = false;
  // The --debug-port value when it is no port number; start-up refuses it.
  std::optional<std::string> debug_port_refused;
};

// Parses argv into args and net (which the caller has filled with the netplay
// defaults and environment first), then reads PSX_HEADLESS. Sets g_headless.
// Never fails (a --debug-port value that is no port is kept for start-up to
// refuse); unknown "-" words are ignored, unexpected positional words are
// reported on standard error.
void parse_command_line(int argc, char** argv, StartupArgs* args, PsxNetplayConfig* net);

// A path option's value: words after index i joined with spaces, as far as the
// longest joined text that names an existing file or folder (the next word
// alone when none does). Returns the index of the last word consumed.
int join_path_words(int argc, char** argv, int i, std::string* out);
