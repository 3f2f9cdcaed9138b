// The controller panel, redrawn every frame from the model; clicks go through
// the model's operations and, on the PlayStation profile, the binding glue.
#include "launcher/launcher_imgui_controller_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_psx_pads.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// The width used to decide how many cards fit in a row. It is not a hard minimum: in a narrower
// window the single card shrinks with it.
constexpr float kCardMinWidth = 300.0f;
constexpr int kMaxModes = 8;
// Used when the profile lists no modes. The first number is what settings.pad_mode stores, and
// both the keyboard rule in draw_mode_buttons and the choice of picture in pad_art depend on these
// values.
const LauncherPadMode kBuiltinModes[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};

bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

bool has_listed_modes(const LauncherModel* m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// Bounds the loops over the per-player arrays. A count of 0 still gives one player.
int visible_count(const LauncherModel* m) { return std::clamp(launcher_model_visible_player_count(m), 1, 8); }

// A null text becomes an empty string, and one that is too long is cut but still terminated.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// The first entry for a GUID wins and later ones are dropped, so the order in which callers add
// pads decides which name is shown. Nothing is added for an empty GUID or once the list is full.
void add_entry(PadSourceEntry* out, int* n, const char* guid, const char* name, int32_t instance, bool connected) {
  if (*n >= kPadSourceMax || !guid || !*guid) return;
  for (int i = 0; i < *n; ++i)
    if (std::strcmp(out[i].guid, guid) == 0) return;
  PadSourceEntry& e = out[(*n)++];
  // The caller's array may be uninitialised, so the slot is reset before its fields are filled.
  e = PadSourceEntry{};
  copy_text(e.guid, sizeof e.guid, guid);
  copy_text(e.name, sizeof e.name, name);
  e.instance_id = instance;
  e.connected = connected ? 1 : 0;
}

// Returns a pointer into the global pad list, not a copy. An empty GUID finds nothing.
const LauncherGamepadInfo* connected_pad(const char* guid) {
  for (int i = 0; i < g_pad_count; ++i)
    if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  return nullptr;
}

bool shown_as_controller(const char* name) { return !name[0] || std::strcmp(name, "Gamepad") == 0; }

// Adds the pads the binding store knows, connected or not, and then the player's own pad. A pad
// that is not plugged in gets kLauncherNoPad as its instance.
void add_remembered_pads(const LauncherModel* m, int index, PadSourceEntry* out, int* n) {
  const int known = launcher_binds_psx_known_count();
  for (int i = 0; i < known && *n < kPadSourceMax; ++i) {
    char guid[40] = "";
    char name[64] = "";
    if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name)) continue;
    const LauncherGamepadInfo* pad = connected_pad(guid);
    // The live device name replaces the stored one only if the user has not chosen a name and the
    // device reports something more telling than "Gamepad".
    if (pad && !launcher_binds_psx_name_is_custom(guid) && !shown_as_controller(pad->name))
      copy_text(name, sizeof name, pad->name);
    add_entry(out, n, guid, name, pad ? pad->instance_id : kLauncherNoPad, pad != nullptr);
  }
  // The assigned pad is added even if the store does not know it and it is unplugged, so the
  // current choice still appears in the list. If it is already there, add_entry ignores it.
  const char* own = m->settings.pad_guid[index];
  if (m->settings.source[index] == LAUNCHER_SOURCE_GAMEPAD && own[0]) {
    const LauncherGamepadInfo* pad = connected_pad(own);
    add_entry(out, n, own, m->pad_name[index], pad ? pad->instance_id : m->pad_instance[index], pad != nullptr);
  }
}

// Pushes four colours; the caller has to pop exactly four.
void push_button_colours(const LauncherColor& normal, const LauncherColor& hovered, const LauncherColor& pressed,
                         const LauncherColor& text) {
  ImGui::PushStyleColor(ImGuiCol_Button, theme_vec4(normal));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_vec4(hovered));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_vec4(pressed));
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(text));
}

void draw_mode_buttons(LauncherModel* m, const LauncherTheme& th, int index, float width) {
  const LauncherPadMode* modes = has_listed_modes(m) ? m->profile->pad_modes : kBuiltinModes;
  const int count = std::min(has_listed_modes(m) ? m->profile->pad_mode_count : 2, kMaxModes);
  // The gaps are taken off first: two buttons in 300 pixels get (300 - 4) / 2 = 148 each.
  const float w = (width - 4.0f * static_cast<float>(count - 1)) / static_cast<float>(count);
  const bool keyboard = m->settings.source[index] == LAUNCHER_SOURCE_KEYBOARD;
  for (int k = 0; k < count; ++k) {
    if (k > 0) ImGui::SameLine(0.0f, 4.0f);
    const LauncherPadMode& mode = modes[k];
    const bool current = m->settings.pad_mode[index] == mode.mode;
    // Buttons are locked from the third player on. On the keyboard the built-in analog mode is
    // locked as well, but a profile with its own list keeps all its modes available.
    const bool disabled =
        !controller_mode_buttons_enabled(index) || (keyboard && !has_listed_modes(m) && mode.mode == 1);
    // A locked button that is the current mode falls through to the accent colours, so the active
    // mode stays recognisable.
    if (disabled && !current)
      push_button_colours(th.frame, th.frame, th.frame, th.text_dim);
    else if (current)
      push_button_colours(th.accent, th.accent, th.accent, th.on_accent);
    else
      push_button_colours(th.frame, th.frame_hover, th.accent, th.text);
    ImGui::PushID(k);
    // This flag blocks input without fading the item, unlike BeginDisabled, so the colours chosen
    // above appear unchanged.
    if (disabled) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    const bool pressed = ImGui::Button(launcher_i18n_text(mode.label ? mode.label : "?"), ImVec2(w, 28.0f));
    if (disabled) ImGui::PopItemFlag();
    ImGui::PopID();
    ImGui::PopStyleColor(4);
    if (pressed && !disabled) launcher_model_set_pad_mode(m, index, mode.mode);
  }
}

// Without analog art in the profile the general picture is used. Otherwise the digital one is
// shown for mode 2, and for a keyboard when the profile lists no modes.
const LauncherTexture& pad_art(const LauncherModel* m, int index) {
  if (!m->profile || !m->profile->pad_art_analog || !m->profile->pad_art_analog[0]) return g_pad;
  const bool keyboard = m->settings.source[index] == LAUNCHER_SOURCE_KEYBOARD;
  if ((keyboard && !has_listed_modes(m)) || m->settings.pad_mode[index] == 2) return g_pad_digital;
  return g_pad_analog;
}

void draw_status(const LauncherModel* m, const LauncherTheme& th, int index, float half) {
  const bool assigned = m->settings.source[index] != LAUNCHER_SOURCE_NONE;
  const char* text = launcher_i18n_text(assigned ? "connected" : "not assigned");
  const LauncherColor& colour = assigned ? th.ok : th.text_dim;
  const ImVec2 text_size = ImGui::CalcTextSize(text);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The circle takes 10 pixels and the gap to the text 8, hence 18. With a half of 150 and a text
  // 72 wide, the pair starts 30 pixels in; when it is too wide it starts at the left edge.
  const float x = start.x + std::max(0.0f, (half - (18.0f + text_size.x)) * 0.5f);
  const float y = start.y + (32.0f - text_size.y) * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 centre(x + 5.0f, y + text_size.y * 0.5f);
  if (assigned)
    dl->AddCircleFilled(centre, 5.0f, theme_u32(colour));
  else
    dl->AddCircle(centre, 5.0f, theme_u32(colour), 0, 1.5f);
  // Drawn in place: a text item on this line would take the button's
  // baseline and sit lower than the circle.
  dl->AddText(ImVec2(x + 18.0f, y), theme_u32(colour), text);
  // Draw list shapes do not move the layout cursor, so this reserves their space, at the same
  // height as the Configure button beside it.
  ImGui::Dummy(ImVec2(half, 32.0f));
}

void refresh_psx(LauncherModel* m) {
  if (is_psx(m)) launcher_binds_refresh(m);
}

}  // namespace

// The callback table stores this entry without its real signature. Going through a plain function
// pointer type makes the conversion explicit, and controller_netplay_seat converts it back before
// calling, since a call through the wrong type is undefined.
NetplayUntypedSlot netplay_seat_slot(NetplaySeatQuery query) {
  return reinterpret_cast<NetplayUntypedSlot>(reinterpret_cast<void (*)()>(query));
}

bool controller_mode_buttons_enabled(int index) { return index >= 0 && index < 2; }

// One gap is added to the width because the last card in a row needs none. With 940 available and
// a gap of 12, 952 / 312 gives 3 cards; 200 available gives 0, raised to 1. The upper limit is
// never below 1, as std::clamp requires.
int controller_cards_per_row(float avail_width, float gap, int n) {
  const int per_row = static_cast<int>((avail_width + gap) / (kCardMinWidth + gap));
  return std::clamp(per_row, 1, std::max(n, 1));
}

// The caller provides room for kPadSourceMax entries. Remembered pads go in before the live ones,
// so on the PlayStation profile a stored name survives the duplicate check. Generic names are
// replaced last, which covers both sources.
int pad_source_entries(const LauncherModel* m, int index, PadSourceEntry* out) {
  int n = 0;
  if (is_psx(m)) add_remembered_pads(m, index, out, &n);
  for (int i = 0; i < g_pad_count; ++i) add_entry(out, &n, g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
  for (int i = 0; i < n; ++i)
    if (shown_as_controller(out[i].name)) copy_text(out[i].name, sizeof out[i].name, "Controller");
  return n;
}

// Only visible players are checked, so a pad still assigned to a hidden player can be picked. The
// player's own pad does not count as taken.
bool pad_source_taken(const LauncherModel* m, int index, const char* guid) {
  const int visible = visible_count(m);
  for (int j = 0; j < visible; ++j)
    if (j != index && m->settings.source[j] == LAUNCHER_SOURCE_GAMEPAD &&
        std::strcmp(m->settings.pad_guid[j], guid) == 0)
      return true;
  return false;
}

// Tries the direct seat query first, then looks for the player's name in the member list, and
// falls back to 1. Seats count from 0 in the callbacks and from 1 in the result.
int controller_netplay_seat(const LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* np = m->netplay_callbacks;
  if (!np || !np->user_data) return 1;
  void* ud = np->user_data;
  if (np->slot21) {
    NetplaySeatAnswer seat{};
    const auto query = reinterpret_cast<NetplaySeatQuery>(reinterpret_cast<void (*)()>(np->slot21));
    if (query(ud, &seat) && seat.active && seat.seat >= 0) return seat.seat + 1;
  }
  // The name from the settings takes precedence over the provider's default; with neither, the
  // member search is skipped.
  const char* name = m->settings.player_name[0] ? m->settings.player_name
                     : np->default_player_name ? np->default_player_name(ud)
                                               : nullptr;
  if (name && *name && np->member_count && np->member_get) {
    const int count = np->member_count(ud);
    for (int i = 0; i < count; ++i) {
      CorvaneLauncherCNetplayMember member{};
      if (!np->member_get(ud, i, &member)) continue;
      // The terminator is forced because strcmp would otherwise run past the array if the callback
      // filled it completely.
      member.name[sizeof member.name - 1] = '\0';
      if (std::strcmp(member.name, name) != 0) continue;
      const int32_t seat = static_cast<int32_t>(member.seat);
      // A negative seat is replaced by the position in the list: seat 2 gives 3, while seat -1 for
      // the second member gives 2.
      return (seat >= 0 ? seat : i) + 1;
    }
  }
  if (np->slot22) np->slot22(ud);
  return 1;
}

// Shared by the player card and the configuration view, and has to be called inside their open
// combo. The source is read once at the top, so the highlights compare against the value from
// before any click in this frame.
void draw_source_selectables(LauncherModel* m, int index) {
  const int32_t source = m->settings.source[index];
  if (ImGui::Selectable(launcher_i18n_text("None"), source == LAUNCHER_SOURCE_NONE)) {
    launcher_model_set_source(m, index, LAUNCHER_SOURCE_NONE, 0, nullptr, nullptr);
    refresh_psx(m);
  }
  const bool keyboard = source == LAUNCHER_SOURCE_KEYBOARD;
  // Only player 1 in a game that offers the mouse gets two keyboard entries, told apart by
  // kbm_enabled.
  if (index != 0 || !m->mouse_offered) {
    if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard)) {
      launcher_model_set_source(m, index, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
      refresh_psx(m);
    }
  } else {
    if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), keyboard && m->settings.kbm_enabled))
      launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard && !m->settings.kbm_enabled))
      launcher_model_set_mouse_source(m, 0);
  }
  PadSourceEntry entries[kPadSourceMax];
  const int n = pad_source_entries(m, index, entries);
  if (n == 0) {
    ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const PadSourceEntry& e = entries[i];
    char label[160];
    std::snprintf(label, sizeof label, "%s%s%s", e.name, e.connected ? "" : " ",
                  e.connected ? "" : launcher_i18n_text("(disconnected)"));
    const bool selected = source == LAUNCHER_SOURCE_GAMEPAD && std::strcmp(m->settings.pad_guid[index], e.guid) == 0;
    // A pad used by another visible player is still listed but cannot be chosen.
    const ImGuiSelectableFlags flags = pad_source_taken(m, index, e.guid) ? ImGuiSelectableFlags_Disabled : 0;
    // Two pads of the same model can have the same label, so the index keeps the entries apart.
    ImGui::PushID(i);
    if (ImGui::Selectable(label, selected, flags)) {
      launcher_model_set_source(m, index, LAUNCHER_SOURCE_GAMEPAD, e.instance_id, e.name, e.guid);
      if (is_psx(m)) {
        // The pad's profile is applied before the refresh, so the refresh runs after the bindings
        // have changed.
        launcher_binds_apply_psx_pad_profile(m, index);
        launcher_binds_refresh(m);
      }
    }
    ImGui::PopID();
  }
}

void draw_player_panel(LauncherModel* m, const LauncherTheme& th, int index, float width) {
  char title[96];
  // With netplay the first card shows the player's seat in the session, not the local number: seat
  // index 2 reads "PLAYER 3 / NETPLAY".
  if (index == 0 && m->netplay_offered)
    std::snprintf(title, sizeof title, "%s %d / %s", launcher_i18n_text("PLAYER"), controller_netplay_seat(m),
                  launcher_i18n_text("NETPLAY"));
  else
    std::snprintf(title, sizeof title, "%s %d", launcher_i18n_text("PLAYER"), index + 1);
  // Every card uses the same labels for its combo and buttons, so the player index has to be part
  // of their identity.
  ImGui::PushID(index);
  char child[16];
  std::snprintf(child, sizeof child, "player%d", index);
  compat_begin_child_auto_y(child, width, true);
  eyebrow_tracked(title);
  const float inner = ImGui::GetContentRegionAvail().x;
  image_fit_centered(pad_art(m, index), 120.0f, 78.0f, inner);
  ImGui::Dummy(ImVec2(0, 6));
  if (m->pad_mode_selectable && m->pad_mode_per_player) {
    draw_mode_buttons(m, th, index, inner);
    ImGui::Dummy(ImVec2(0, 6));
  }
  ImGui::SetNextItemWidth(inner);
  if (ImGui::BeginCombo("##src", launcher_i18n_text(launcher_model_player_src_label(m, index)))) {
    draw_source_selectables(m, index);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 4));
  // The button and the status share the row: an inner width of 308 with a gap of 8 leaves 150 for
  // each.
  const float half = (inner - th.space_sm) * 0.5f;
  if (ImGui::Button(launcher_i18n_text("Configure"), ImVec2(half, 32.0f))) launcher_model_open_config(m, index);
  ImGui::SameLine(0.0f, th.space_sm);
  draw_status(m, th, index, half);
  compat_end_child_auto_y();
  ImGui::PopID();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* th) {
  if (m->pad_option_offered) return;  // the game hides the controller panel
  const int n = visible_count(m);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float gap = th->space_md;
  const int per_row = controller_cards_per_row(avail, gap, n);
  // Shares out what the gaps leave: 940 wide with three cards and gaps of 12 gives (940 - 24) / 3,
  // about 305.
  float card = (avail - static_cast<float>(per_row - 1) * gap) / static_cast<float>(per_row);
  if (card < 1.0f) card = avail;
  const int drawn = launcher_model_visible_player_count(m) >= 2 ? n : 1;
  for (int i = 0; i < drawn; ++i) {
    // A new row starts whenever i is a multiple of per_row. With three per row, cards 1 and 2 stay
    // beside card 0, and card 3 goes below after a vertical gap.
    if (i > 0 && i % per_row != 0)
      ImGui::SameLine(0.0f, gap);
    else if (i > 0)
      ImGui::Dummy(ImVec2(0, gap));
    char id[8];
    std::snprintf(id, sizeof id, "pc%d", i);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    compat_begin_child_auto_y(id, card, false);
    ImGui::PopStyleColor();  // the card's own bordered region keeps the panel colour
    draw_player_panel(m, *th, i, card);
    compat_end_child_auto_y();
  }
}
