#include "host/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/runtime_paths.h"

namespace {

bool names_existing_entry(const std::string& text) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(text, ec);
  if (ec) return false;
  return st.type() != std::filesystem::file_type::not_found && st.type() != std::filesystem::file_type::none;
}

void copy_address(char (&field)[64], const char* text) {
  std::strncpy(field, text, sizeof field - 1);
  field[sizeof field - 1] = '\0';
}

// A TCP port as decimal digits only, 0..65535.
bool read_port_number(const char* text, int* out) {
  if (!*text) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 65535) return false;
  }
  *out = (int)v;
  return true;
}

}  // namespace

int join_path_words(int argc, char** argv, int i, std::string* out) {
  std::string text;
  std::string best;
  int best_index = -1;
  for (int k = i + 1; k < argc; ++k) {
    if (k > i + 1) {
      if (std::strncmp(argv[k], "--", 2) == 0) break;
      text += ' ';
    }
    text += argv[k];
    if (names_existing_entry(text)) {
      best = text;
      best_index = k;
    }
  }
  if (best_index < 0) {
    *out = argv[i + 1];
    return i + 1;
  }
  *out = best;
  return best_index;
}

void parse_command_line(int argc, char** argv, StartupArgs* args, PsxNetplayConfig* net) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    const bool has_value = i + 1 < argc;
    auto is = [&](const char* name) { return std::strcmp(word, name) == 0; };
    std::string joined;
    if (is("--bios") && has_value) {
      i = join_path_words(argc, argv, i, &joined);
      args->bios = joined;
      args->bios_explicit = true;
    } else if (is("--game") && has_value) {
      i = join_path_words(argc, argv, i, &joined);
      args->game = joined;
    } else if (is("--disc") && has_value) {
      i = join_path_words(argc, argv, i, &joined);
      args->disc = joined;
    } else if (is("--debug-port") && has_value) {
      const char* value = argv[++i];
      if (read_port_number(value, &args->debug_port)) {
        args->debug_port_given = true;
      } else {
        args->debug_port_refused = value;
      }
    } else if (is("--memcard-dir") && has_value) {
      i = join_path_words(argc, argv, i, &joined);
      args->memcard_dir = joined;
    } else if (is("--renderer") && has_value) {
      const char* value = argv[++i];
      if (!std::strcmp(value, "software")) args->renderer = 0;
      if (!std::strcmp(value, "opengl")) args->renderer = 1;
      if (!std::strcmp(value, "vulkan")) args->renderer = 2;
    } else if (is("--window-title") && has_value) {
      args->window_title = argv[++i];
    } else if (is("--launcher")) {
      args->launcher_forced = true;
    } else if (is("--no-launcher")) {
      args->launcher_suppressed = true;
    } else if (is("--headless")) {
      g_headless = 1;
      args->launcher_suppressed = true;
    } else if (is("--netplay")) {
      net->enabled = 1;
    } else if (is("--net-slot") && has_value) {
      net->enabled = 1;
      net->slot = std::atoi(argv[++i]);
    } else if (is("--net-input-player") && has_value) {
      net->enabled = 1;
      net->input_player = std::atoi(argv[++i]);
    } else if (is("--net-bind") && has_value) {
      net->enabled = 1;
      copy_address(net->bind, argv[++i]);
    } else if (is("--net-peer") && has_value) {
      net->enabled = 1;
      copy_address(net->peer, argv[++i]);
    } else if (is("--net-delay") && has_value) {
      net->enabled = 1;
      net->delay = std::atoi(argv[++i]);
    } else if (is("--net-session-id") && has_value) {
      net->enabled = 1;
      net->session_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (word[0] == '-') {
      // Unknown options are ignored without a message.
    } else if (!args->bios_explicit) {
      args->bios = word;
      args->bios_explicit = true;
    } else {
      std::fprintf(stderr, "kestrom: ignoring unexpected positional argument after BIOS selection: %s\n", word);
    }
  }
  const char* headless = std::getenv("PSX_HEADLESS");
  if (headless && *headless && headless[0] != '0') {
    g_headless = 1;
    args->launcher_suppressed = true;
  }
}
