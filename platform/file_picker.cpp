/*
 * Asks zenity for a path by running it as a child process and reading the choice from its standard
 * output. The exit code separates a choice from a cancelled dialog.
 */
#include "platform/file_picker.h"

#include "platform/process.h"

bool plat_file_picker_available() { return plat_program_on_path("zenity"); }

int plat_pick_path(PlatPickKind kind, const char* title, const std::vector<std::string>& filter_args,
                   std::string& out) {
  out.clear();
  if (!plat_file_picker_available()) return -1;
  // The title travels inside one argument, so spaces and quotes in it need no escaping.
  std::vector<std::string> argv = {"zenity", "--file-selection", std::string("--title=") + (title ? title : "")};
  if (kind == PlatPickKind::kSave) argv.push_back("--save");
  if (kind == PlatPickKind::kFolder) argv.push_back("--directory");
  argv.insert(argv.end(), filter_args.begin(), filter_args.end());
  PlatProcessOptions options;
  options.capture_stderr = false;
  const PlatProcessResult result = plat_process_run(argv, options);
  if (!result.started || result.exit_code != 0) return 0;
  // zenity ends the path with a newline, which is not part of the name.
  std::string chosen = result.out;
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return 0;
  out = chosen;
  return 1;
}
