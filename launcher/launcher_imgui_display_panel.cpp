// The display panel: which rows a game gets follows its offers; every click
// goes through the model's cycle and toggle operations.
#include "launcher/launcher_imgui_display_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_display.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// draw_shader_row passes the number of patterns as a plain 2, so a pattern added here needs that
// number raised as well.
const char* const kShaderPatterns[] = {"*.glsl", "*.glslp"};
// The one height for the cycle buttons and for Browse, Folder and Clear, so that they line up
// within a row.
const float kCycleHeight = 30.0f;

const char* const kSupersamplingTip =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
const char* const kPerspectiveTip =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
    "left alone.";
const char* const kVsyncTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
const char* const kRewindTip =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
// The steps named here are plain text, while the stepping itself is done by
// launcher_model_cycle_rewind_depth, so the two have to be kept in agreement by hand. The interval
// tip below has the same tie to its own cycle function.
const char* const kRewindDepthTip =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
const char* const kRewindIntervalTip =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";

// One of these offers is enough to move a game from the compact layout to the full one. The window
// size offer is left out because both callers test it themselves.
bool any_rich_offer(const LauncherModel* m) {
  return m->renderer_offered || m->supersampling_offered || m->antialiasing_offered || m->texture_filter_offered ||
         m->screen_kind_offered || m->fmv_filter_offered || m->frame_interp_offered || m->skip_fmv_offered ||
         m->perspective_offered || m->rewind_offered || m->vsync_offered;
}

// Only panel_video_draw uses this, to choose the kind of child window. The rows themselves are
// chosen in display_rows.
bool any_offer(const LauncherModel* m) {
  return m->window_size_offered || any_rich_offer(m) || m->shader_offered || m->sharp_scaling_offered ||
         m->affine_smoothing_offered || m->integer_scale_offered || m->hdpack_offered || m->layout_count > 0;
}

// Applies to the item submitted last, so it has to follow its widget directly. The text goes
// through "%s" because shader paths are shown this way too, and a percent sign in one must not be
// read as a format.
void delayed_tip(const char* text) {
  if (compat_item_hovered_for(kCompatHoverDelayNormal)) ImGui::SetTooltip("%s", text);
}

// ImGui reports no hover for a disabled item unless asked to, and this tip explains exactly such
// an item.
void tooltip_always(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// The label, then the control column: label_width after the row's start, or
// the theme's gap after the label.
void row_label(const char* label, const LauncherTheme& th, float label_width) {
  // Taken before the label is drawn, because SameLine counts its offset from the window's left
  // edge and not from the row's start.
  const float x0 = ImGui::GetCursorPosX();
  // Moves the text down by the frame padding, so that it sits level with the button or checkbox
  // that follows it.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text(label));
  if (label_width > 0.0f)
    ImGui::SameLine(x0 + label_width);
  else
    ImGui::SameLine(0.0f, th.space_md);
}

// ImGui derives a button's ID from its caption, and here the caption is the current value. A scope
// keeps two settings that both read "Off" apart, and without one the caption has to differ from
// the other unscoped captions in the panel. Returns true on the frame of the click; the caller
// then changes the model.
bool cycle_button(const char* scope, const char* caption, float width) {
  if (scope) ImGui::PushID(scope);
  const bool pressed = ImGui::Button(launcher_i18n_text(caption), ImVec2(width, kCycleHeight));
  if (scope) ImGui::PopID();
  return pressed;
}

// The checkbox flips only the local copy. The true result tells the caller to run the model's
// toggle, which makes the real change, and the next frame draws the new value. The "##" IDs passed
// in show no text, since row_label has already drawn it.
bool check(const char* id, int value) {
  bool v = value != 0;
  return ImGui::Checkbox(id, &v);
}

// The control column starts 18 pixels after the widest label measured here: a widest label of 160
// pixels puts the controls at 178. Labels of optional rows count only when their row is offered. A
// compact row with a longer label needs its own line here, or its text runs into the control.
float compact_label_width(const LauncherModel* m) {
  float w = ImGui::CalcTextSize("Linear filtering").x;
  if (m->sharp_scaling_offered) w = std::max(w, ImGui::CalcTextSize("Scaling filter").x);
  if (m->affine_smoothing_offered) w = std::max(w, ImGui::CalcTextSize("Affine background smoothing").x);
  if (m->shader_offered) w = std::max(w, ImGui::CalcTextSize("Shader").x);
  if (m->integer_scale_offered) w = std::max(w, ImGui::CalcTextSize("Integer scaling").x);
  return 18.0f + w;
}

// Draws the whole row itself, since its label belongs to the checkbox. The full layout shows just
// the pack folder's name, while the compact one shows the path and a Browse button.
void draw_hdpack(LauncherModel* m, const LauncherTheme& th, bool compact) {
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(launcher_i18n_text(compact ? "HD texture pack" : "HD textures"), &on))
    launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0.0f, 14.0f);
  const char* dir = m->settings.hdpack_dir;
  char shown[192];
  if (!compact) {
    const char* slash = std::max(std::strrchr(dir, '/'), std::strrchr(dir, '\\'));
    const char* last = slash ? slash + 1 : dir;
    elide_left(*last ? last : "(none selected)", ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", shown);
    // The text above is cut down to the last folder name, so the whole path is given on hover. An
    // unset folder gets no tip.
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
    return;
  }
  // Leaves room for the 78 pixel Browse button and one gap: with 400 pixels available and a gap of
  // 8 the path gets 314. The floor of 50 keeps the width positive in a very narrow panel.
  const float width = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th.space_sm);
  elide_left(dir[0] ? dir : "(not set)", width, shown, sizeof shown);
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", shown);
  // Puts the button against the right edge of the content, whatever the length of the path. The 78
  // has to match the button width below and the room reserved above.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78.0f);
  // The shader row has a "Browse" button as well, and without this scope both would have the same
  // ID.
  ImGui::PushID("hdpack");
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, kCycleHeight))) {
    char picked[512];
    // The buffer is read only after the picker reports success, so a cancelled dialog leaves the
    // folder as it was.
    if (launcher_pick_folder("Select HD pack folder (contains hires.txt)", picked, sizeof picked))
      launcher_model_set_hdpack_dir(m, picked);
  }
  ImGui::PopID();
}

// Draws one row and applies its click in the same frame. The shader and HD texture rows lay out
// their own label and leave before row_label; the others share the label step and differ only in
// their control. The lw argument is the label column's width, or 0 for a plain gap.
void draw_row(LauncherModel* m, const LauncherTheme& th, DisplayRow row, bool compact, float lw) {
  // A reference and not a copy, so a row drawn later in the frame sees what an earlier row's
  // toggle has just changed.
  const CorvaneLauncherCSettings& s = m->settings;
  if (row == kRowShader) {
    draw_shader_row(m, th, lw);
    return;
  }
  if (row == kRowHdTextures) {
    draw_hdpack(m, th, compact);
    return;
  }
  row_label(display_row_label(row, compact), th, lw);
  switch (row) {
    case kRowWindowSize:
      if (cycle_button(nullptr, launcher_model_window_size_label(m), 150)) launcher_model_cycle_window_size(m);
      break;
    case kRowWindowScale:
      if (cycle_button("window_scale", launcher_model_scale_label(m), 120)) launcher_model_cycle_scale(m);
      break;
    case kRowIntegerScale:
      if (check("##intscale", s.integer_scale)) launcher_model_toggle_integer_scale(m);
      break;
    case kRowRenderer:
      if (cycle_button(nullptr, launcher_model_renderer_label(m), 220)) launcher_model_toggle_renderer(m);
      break;
    case kRowSupersampling:
      if (cycle_button("supersampling", launcher_model_supersampling_label(m), 120))
        launcher_model_cycle_supersampling(m);
      delayed_tip(kSupersamplingTip);
      break;
    case kRowFullscreen:
      if (cycle_button("fullscreen", launcher_model_fullscreen_label(m), 120)) launcher_model_cycle_fullscreen(m);
      break;
    case kRowScreenLayout:
      if (cycle_button("screen_layout", launcher_model_display_layout_label(m), 180))
        launcher_model_cycle_display_layout(m);
      break;
    case kRowScalingFilter:
      if (cycle_button(nullptr, launcher_model_scaling_filter_label(m), 180)) launcher_model_cycle_scaling_filter(m);
      break;
    case kRowTextureFilter:
      if (cycle_button(nullptr, launcher_model_texture_filter_label(m), 120)) launcher_model_toggle_texture_filter(m);
      break;
    case kRowLinearFilter:
      if (check("##filter", s.linear_filter)) launcher_model_toggle_filter(m);
      break;
    case kRowAntialiasing:
      if (cycle_button("antialiasing", launcher_model_aa_label(m), 90)) launcher_model_cycle_aa(m);
      break;
    case kRowFmvFilter:
      // The button shows a fixed "Nearest" in place of the stored choice, which stays untouched
      // and comes back once antialiasing is switched on.
      if (display_fmv_filter_forced(m)) {
        ImGui::BeginDisabled();
        cycle_button("fmv_filter", "Nearest", 120);
        ImGui::EndDisabled();
        tooltip_always("Antialiasing is off, so video is presented with hard pixels.");
      } else if (cycle_button("fmv_filter", launcher_model_fmv_filter_label(m), 120)) {
        launcher_model_cycle_fmv_filter(m);
      }
      break;
    case kRowAffine:
      if (check("##affine_filter", s.affine_smoothing)) launcher_model_toggle_affine_filter(m);
      break;
    case kRowPerspective:
      if (check("##persptex", s.perspective_texturing)) launcher_model_toggle_perspective_texturing(m);
      delayed_tip(kPerspectiveTip);
      break;
    case kRowScreenModel:
      if (cycle_button(nullptr, launcher_model_screen_kind_label(m), 220)) launcher_model_cycle_screen_kind(m);
      break;
    case kRowFrameInterp:
      if (check("##fi", s.frame_interp)) launcher_model_toggle_frame_interp(m);
      break;
    case kRowInterpTarget:
      if (cycle_button(nullptr, launcher_model_interp_fps_label(m), 150)) launcher_model_cycle_interp_fps(m);
      break;
    case kRowVsync:
      if (cycle_button(nullptr, launcher_model_vsync_label(m), 120)) launcher_model_cycle_vsync(m);
      delayed_tip(kVsyncTip);
      break;
    case kRowSkipFmv:
      if (check("##skipfmv", s.skip_fmv)) launcher_model_toggle_skip_fmv(m);
      break;
    case kRowRewind:
      if (check("##rewind_enabled", s.rewind_enabled)) launcher_model_toggle_rewind_enabled(m);
      delayed_tip(kRewindTip);
      break;
    case kRowRewindBuffer:
    case kRowRewindInterval: {
      // Follows the checkbox drawn above in this same frame.
      ImGui::BeginDisabled(s.rewind_enabled == 0);
      // Both rewind rows share this branch, and the flag picks the label, the operation and the
      // tip. All three have to follow it together.
      const bool depth = row == kRowRewindBuffer;
      if (cycle_button(nullptr, depth ? launcher_model_rewind_depth_label(m) : launcher_model_rewind_interval_label(m),
                       100)) {
        if (depth)
          launcher_model_cycle_rewind_depth(m);
        else
          launcher_model_cycle_rewind_interval(m);
      }
      ImGui::EndDisabled();
      delayed_tip(depth ? kRewindDepthTip : kRewindIntervalTip);
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Shaders, HD packs, integer scaling, affine smoothing, sharp scaling and screen layouts do not
// count here, so a game that offers only those keeps the compact layout.
bool display_compact(const LauncherModel* m) { return !m->window_size_offered && !any_rich_offer(m); }

// Both tests are needed: where antialiasing is not offered, a stored 0 must not lock the row.
bool display_fmv_filter_forced(const LauncherModel* m) {
  return m->antialiasing_offered && m->settings.antialiasing == 0;
}

// The two layouts are separate lists, so a new row has to be added to each one it belongs in. The
// order of the add calls is the order on screen.
int display_rows(const LauncherModel* m, DisplayRow* out) {
  int n = 0;
  // Writes without a bounds check. The caller's array needs kRowCount entries, which is enough
  // because a row is added at most once per call.
  const auto add = [&](bool when, DisplayRow row) {
    if (when) out[n++] = row;
  };
  if (display_compact(m)) {
    add(true, kRowWindowScale);
    add(true, kRowFullscreen);
    add(m->layout_count > 0, kRowScreenLayout);
    add(m->integer_scale_offered, kRowIntegerScale);
    add(true, m->sharp_scaling_offered ? kRowScalingFilter : kRowLinearFilter);
    add(m->affine_smoothing_offered, kRowAffine);
    add(m->shader_offered, kRowShader);
    add(m->hdpack_offered, kRowHdTextures);
    return n;
  }
  // There is one size row: the window size where the game offers it, otherwise the scale.
  add(true, m->window_size_offered ? kRowWindowSize : kRowWindowScale);
  add(m->integer_scale_offered, kRowIntegerScale);
  add(m->renderer_offered, kRowRenderer);
  add(m->supersampling_offered, kRowSupersampling);
  add(true, kRowFullscreen);
  add(m->layout_count > 0, kRowScreenLayout);
  // One filter row is always present. Sharp scaling wins over the texture filter when both are
  // offered, and the linear checkbox is the fallback.
  add(true, m->sharp_scaling_offered    ? kRowScalingFilter
            : m->texture_filter_offered ? kRowTextureFilter
                                        : kRowLinearFilter);
  add(m->antialiasing_offered, kRowAntialiasing);
  add(m->fmv_filter_offered, kRowFmvFilter);
  add(m->affine_smoothing_offered, kRowAffine);
  add(m->shader_offered, kRowShader);
  add(m->perspective_offered, kRowPerspective);
  add(m->screen_kind_offered, kRowScreenModel);
  // Interpolation also depends on the chosen renderer: with renderer 0 both of its rows disappear,
  // even if the setting is still on.
  const bool interp = m->frame_interp_offered && m->settings.renderer != 0;
  add(interp, kRowFrameInterp);
  add(interp && m->settings.frame_interp, kRowInterpTarget);
  add(m->vsync_offered, kRowVsync);
  add(m->skip_fmv_offered, kRowSkipFmv);
  // All three rewind rows stay listed while rewind is off. draw_row greys out the last two, so the
  // panel does not change height with the checkbox.
  add(m->rewind_offered, kRowRewind);
  add(m->rewind_offered, kRowRewindBuffer);
  add(m->rewind_offered, kRowRewindInterval);
  add(m->hdpack_offered, kRowHdTextures);
  return n;
}

const char* display_row_label(DisplayRow row, bool compact) {
  // Indexed by DisplayRow, so the order has to match the enum: kRowRenderer is 3 and finds
  // "Renderer". A row added to the enum without a label here would shift the later ones or leave a
  // null pointer at the end.
  static const char* const kLabels[kRowCount] = {
      "Window size",   "Window scale",       "Integer scaling",     "Renderer",        "Supersampling",
      "Fullscreen",    "Screen layout",      "Scaling filter",      "Texture filtering", "Linear filtering",
      "Antialiasing",  "FMV filtering",      "Affine background smoothing", "Shader", "Perspective textures",
      "Screen model",  "Frame interpolation", "Presentation target", "VSync",           "Skip FMVs",
      "Rewind",        "Rewind buffer",      "Rewind interval",     "HD textures",
  };
  if (row == kRowHdTextures && compact) return "HD texture pack";
  // Values outside the table, kRowCount included, give an empty string and never a null pointer.
  return row >= 0 && row < kRowCount ? kLabels[row] : "";
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& th) {
  eyebrow_tracked(launcher_i18n_text("DISPLAY"));
  const bool compact = display_compact(m);
  // In the full layout the width is 0, which makes row_label place the control right after the
  // label.
  const float lw = compact ? compact_label_width(m) : 0.0f;
  DisplayRow rows[kRowCount];
  // Rows are decided up front, but the rewind rows' enabled state and the
  // interpolation target follow what this frame's checkboxes just changed.
  const int n = display_rows(m, rows);
  for (int i = 0; i < n; ++i) {
    // Turning interpolation off in this frame drops its target row at once. Turning it on shows
    // the row a frame later, because the list was built before the click.
    if (rows[i] == kRowInterpTarget && !m->settings.frame_interp) continue;
    draw_row(m, th, rows[i], compact, lw);
  }
}

// Lays out the label, the preset combo, Browse, Folder and Clear on one line. Whatever the user
// picks ends in launcher_model_set_shader_path or launcher_model_clear_shader_path.
void draw_shader_row(LauncherModel* m, const LauncherTheme& th, float label_width) {
  if (!m->shader_offered) return;
  row_label("Shader", th, label_width);
  // Rescanned whenever the row is drawn, and again while the combo is open, so a preset put into
  // the folder appears without a restart.
  refresh_shader_presets();
  const char* path = m->settings.shader_path;
  const std::string preview = shader_preview(m);
  // A preset's name comes from its file and is shown as it is. Only the fixed words "None" and
  // "Custom" go through the translation.
  const bool named = path[0] && preview != "Custom";
  const char* shown = named ? preview.c_str() : launcher_i18n_text(preview.c_str());
  // Reserves the Browse, Folder and Clear buttons (78, 72 and 64) and the three gaps between the
  // controls. With 600 pixels available and a gap of 8 the combo gets 600 - 214 - 24 = 362; with
  // 340 it would get 102 and is held at 120.
  const float width =
      std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * th.space_sm);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##shader_preset", shown)) {
    refresh_shader_presets();
    if (ImGui::Selectable(launcher_i18n_text("None"), !path[0])) launcher_model_clear_shader_path(m);
    bool matched = false;
    // The list must not be rebuilt inside this loop, since the entry in hand and its path string
    // live in the vector.
    for (const ShaderPresetEntry& e : g_shader_presets) {
      const bool sel = e.path == m->settings.shader_path;
      matched = matched || sel;
      if (ImGui::Selectable(e.name.c_str(), sel)) launcher_model_set_shader_path(m, e.path.c_str());
      delayed_tip(e.path.c_str());
    }
    // A path that matches no preset still needs a selected entry. It is disabled because it only
    // shows the state and there is nothing to choose.
    if (m->settings.shader_path[0] && !matched)
      ImGui::Selectable(launcher_i18n_text("Custom"), true, ImGuiSelectableFlags_Disabled);
    ImGui::EndCombo();
  } else if (m->settings.shader_path[0]) {
    // With the combo closed its preview may be only a short name, so hovering gives the full path.
    delayed_tip(m->settings.shader_path);
  }
  ImGui::SameLine(0.0f, th.space_sm);
  ImGui::PushID("shader");
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, kCycleHeight))) {
    char picked[512];
    if (launcher_pick_file("Select GLSL shader", kShaderPatterns, 2, "GLSL shader (.glsl .glslp)", picked,
                           sizeof picked))
      launcher_model_set_shader_path(m, picked);
  }
  ImGui::PopID();
  ImGui::SameLine(0.0f, th.space_sm);
  if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, kCycleHeight))) open_shader_folder();
  delayed_tip("Open assets/shaders to add presets.");
  ImGui::SameLine(0.0f, th.space_sm);
  // Read after the combo and Browse, so a shader picked in this frame enables Clear at once. The
  // state is fixed here, so clearing the path inside the block does not upset the pairing with
  // EndDisabled.
  ImGui::BeginDisabled(!m->settings.shader_path[0]);
  ImGui::PushID("shader");
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, kCycleHeight))) launcher_model_clear_shader_path(m);
  ImGui::PopID();
  ImGui::EndDisabled();
}

// With something offered, the child window takes its height from the rows. Otherwise it fills the
// remaining space with scrolling turned off, and the basic rows are still drawn.
void panel_video_draw(LauncherModel* m, const LauncherTheme* th) {
  if (any_offer(m)) {
    compat_begin_child_auto_y("disp", 0.0f, true);
    draw_display_controls(m, *th);
    compat_end_child_auto_y();
    return;
  }
  // The return value can be ignored, because ImGui requires EndChild whether or not the child is
  // visible.
  ImGui::BeginChild("disp", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_display_controls(m, *th);
  ImGui::EndChild();
}
