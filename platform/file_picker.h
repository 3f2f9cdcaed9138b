#pragma once
// The desktop's file dialogs: zenity, run from an argument vector (no shell).
// A picker counts as available only when zenity is on PATH.
#include <string>
#include <vector>

enum class PlatPickKind { kOpen, kSave, kFolder };

bool plat_file_picker_available();

// Shows the dialog with the title and zenity's filter arguments
// ("--file-filter=Name | *.cue *.bin"). 1 with the chosen path in out, 0 when
// the user cancelled or the dialog failed, -1 when no picker is available.
int plat_pick_path(PlatPickKind kind, const char* title, const std::vector<std::string>& filter_args,
                   std::string& out);
