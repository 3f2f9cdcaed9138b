// The per-console rows the launcher model points to. Only the PlayStation row
// is reached by this program; the others describe the consoles the launcher
// can also front.
#include "launcher/launcher_model.h"

namespace {

// Each number equals the entry's position in the table, and 16 to 23 are the stick directions.
// kPsxGamepadBindOrder uses the same numbers, so renumbering here means changing it too.
const LauncherPadButton kPsxPadButtons[] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},           {"Right", 3},         {"Triangle", 4},
    {"Circle", 5},       {"Cross", 6},         {"Square", 7},         {"L1", 8},            {"L2", 9},
    {"R1", 10},          {"R2", 11},           {"L3", 12},            {"R3", 13},           {"Start", 14},
    {"Select", 15},      {"L-Stick Up", 16},   {"L-Stick Down", 17},  {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22},  {"R-Stick Right", 23},
};
// The nds and smsgg rows use this table as well, so an edit here reaches three consoles.
const LauncherPadButton kSnesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
const LauncherPadButton kN64PadButtons[] = {
    {"Up", 0},          {"Down", 1},           {"Left", 2},          {"Right", 3},          {"A", 4},
    {"B", 5},           {"Z", 6},              {"L", 7},             {"R", 8},              {"Start", 9},
    {"C-Up", 10},       {"C-Down", 11},        {"C-Left", 12},       {"C-Right", 13},       {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16},    {"Stick Right", 17},
};
const LauncherPadButton kGbaPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"L", 6}, {"R", 7}, {"Start", 8},
    {"Select", 9},
};
// Shared with the gb row and, through its copy, the gbc row.
const LauncherPadButton kNesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
const LauncherPadButton kGenesisPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"C", 6},  {"X", 7},    {"Y", 8},    {"Z", 9},     {"Start", 10}, {"Mode", 11},
};
const LauncherPadButton kVbPadButtons[] = {
    {"Left Up", 0},   {"Left Down", 1},  {"Left Left", 2},  {"Left Right", 3}, {"Right Up", 4}, {"Right Down", 5},
    {"Right Left", 6}, {"Right Right", 7}, {"A", 8},         {"B", 9},          {"Start", 10},   {"Select", 11},
};

const LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// The panel lists carry no count: find_composed reads until the null, so each must end with one.
// The ids have to match those in kPanelRegistry exactly, since they are compared with strcmp and
// an unknown id yields no panel.
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPanelsControllerCommon[] = {"controller_config", nullptr};
const char* const kPanelsDashboardRom[] = {"game", "controller", "save", nullptr};
// Differs from the PlayStation settings list only in leaving out "system".
const char* const kPanelsSettingsRom[] = {"video", "audio", "input", "hotkeys", nullptr};

// Unlike the panel lists, the pattern and screen kind arrays have no closing null. Their lengths
// are written by hand in the profiles below, so adding an entry means raising the matching count
// there.
const char* const kPsxDiscPatterns[] = {"*.cue", "*.bin", "*.car"};
const char* const kSnesRomPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const kGbaScreenKindNames[] = {"Raw", "LCD", "LCD Grid", "Backlit", "CRT"};
const char* const kGbScreenKindNames[] = {"Raw", "DMG Green", "Pocket", "Light", "LCD Grid", "Backlit", "CRT"};
const char* const kNesRendererLabels[] = {"Software", "Hardware"};

template <int N>
constexpr int32_t count_of(const LauncherPadButton (&)[N]) {
  // The length comes from the array's type, so a button table can grow without a second edit, and
  // passing a plain pointer does not compile.
  return N;
}

// A cartridge console: "ROM" media, one key per input, the common panels.
constexpr LauncherSystemProfile rom_profile(const char* id, const char* name, const LauncherPadButton* buttons,
                                            int32_t button_count, int32_t max_players) {
  // The empty braces zero the whole row, so a field not set here is null or 0 until a console's
  // own row fills it in.
  LauncherSystemProfile p{};
  p.id = id;
  p.name = name;
  p.media_noun = "ROM";
  p.pad_buttons = buttons;
  p.button_count = button_count;
  p.max_players = max_players;
  p.key_slots = 1;
  p.panels_dashboard = kPanelsDashboardRom;
  p.panels_settings = kPanelsSettingsRom;
  p.panels_controller = kPanelsControllerCommon;
  return p;
}

}  // namespace

// Holds each of the 24 numbers in kPsxPadButtons once, in another order: the D-pad, the left
// stick, then Cross, Circle, Square and Triangle, the right stick, the shoulder buttons, Start,
// Select, L3 and R3.
const int32_t kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                          20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// The values are matched to the structure's fields by position, so this list has to follow the
// field order in the header. The 24 and the 3 are the lengths of kPsxPadButtons and
// kPsxDiscPatterns and must change with them.
const LauncherSystemProfile kSystemProfilePsx = {
    "psx",
    "PLAYSTATION",
    "psx",
    "Disc",
    kPsxPadButtons,
    24,
    "pad.tga",
    "pad_analog.tga",
    "pad_digital.tga",
    8,
    2,
    nullptr,
    0,
    2,
    0,
    1,
    nullptr,
    0x8391u,
    kPanelsDashboardPsx,
    kPanelsSettingsPsx,
    kPanelsControllerCommon,
    nullptr,
    0,
    kPsxDiscPatterns,
    3,
    "PlayStation disc (.cue/.bin/.car)",
    nullptr,
    0,
    "brand_psx.tga",
};

// The function is called on the spot, which lets the row be filled in step by step and still end
// up const. The other consoles with extra fields do the same.
const LauncherSystemProfile kSystemProfileSnes = [] {
  LauncherSystemProfile p = rom_profile("snes", "SUPER NINTENDO", kSnesPadButtons, count_of(kSnesPadButtons), 2);
  p.file_patterns = kSnesRomPatterns;
  // Must equal the length of kSnesRomPatterns.
  p.file_pattern_count = 4;
  return p;
}();

// Only the pad picture is added, so the file patterns stay null with a count of 0.
const LauncherSystemProfile kSystemProfileN64 = [] {
  LauncherSystemProfile p = rom_profile("n64", "NINTENDO 64", kN64PadButtons, count_of(kN64PadButtons), 4);
  p.pad_art = "pad_n64.tga";
  return p;
}();

const LauncherSystemProfile kSystemProfileGba = [] {
  LauncherSystemProfile p = rom_profile("gba", "GAME BOY ADVANCE", kGbaPadButtons, count_of(kGbaPadButtons), 1);
  p.screen_kinds = kGbaScreenKindNames;
  // Must equal the length of kGbaScreenKindNames.
  p.screen_kind_count = 5;
  return p;
}();

const LauncherSystemProfile kSystemProfileNes = [] {
  LauncherSystemProfile p =
      rom_profile("nes", "NINTENDO ENTERTAINMENT SYSTEM", kNesPadButtons, count_of(kNesPadButtons), 2);
  p.renderer_labels = kNesRendererLabels;
  return p;
}();

const LauncherSystemProfile kSystemProfileGenesis = [] {
  LauncherSystemProfile p =
      rom_profile("genesis", "SEGA GENESIS", kGenesisPadButtons, count_of(kGenesisPadButtons), 2);
  p.pad_modes = kGenesisPadModes;
  // Must equal the length of kGenesisPadModes.
  p.pad_mode_count = 2;
  p.ws_cells_offered = 1;
  return p;
}();

// Has the same eight inputs as the nes row but one player, and seven screen kinds to match
// kGbScreenKindNames.
const LauncherSystemProfile kSystemProfileGb = [] {
  LauncherSystemProfile p = rom_profile("gb", "GAME BOY", kNesPadButtons, count_of(kNesPadButtons), 1);
  p.screen_kinds = kGbScreenKindNames;
  p.screen_kind_count = 7;
  return p;
}();

const LauncherSystemProfile kSystemProfileGbc = [] {
  // Starts from the finished gb row, so the buttons and screen kinds carry over and later edits
  // there apply here too. This definition has to stay below kSystemProfileGb, because objects in
  // one file are initialized in the order they are written.
  LauncherSystemProfile p = kSystemProfileGb;
  p.id = "gbc";
  p.name = "GAME BOY COLOR";
  return p;
}();

// The last three rows take rom_profile's result unchanged, so their file patterns, pad art, pad
// modes and screen kinds are all null or 0.
const LauncherSystemProfile kSystemProfileNds =
    rom_profile("nds", "NINTENDO DS", kSnesPadButtons, count_of(kSnesPadButtons), 1);
const LauncherSystemProfile kSystemProfile_smsgg =
    rom_profile("smsgg", "MASTER SYSTEM", kSnesPadButtons, count_of(kSnesPadButtons), 2);
// Needs its own button table because the pad has two sets of directions, numbered 0 to 3 for the
// left and 4 to 7 for the right.
const LauncherSystemProfile kSystemProfile_vb =
    rom_profile("vb", "VIRTUAL BOY", kVbPadButtons, count_of(kVbPadButtons), 2);
