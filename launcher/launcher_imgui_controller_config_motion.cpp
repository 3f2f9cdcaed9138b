// The configuration view's player-1 sections: the live gyro meter and the key
// table of a mod that adds 3D camera controls.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_controller_config.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// Serves as both the clamp limit of the output and the full scale of the meter, so a clamped value
// lands exactly on the meter's edge.
constexpr float kMeterMax = 1536.0f;

// Position i is the camera action number: the same index selects camera_bind_name[i], is compared
// with camera_index and is passed to the capture. Reordering the labels alone would put them
// beside the wrong keys.
const char* const kActionLabels[12] = {"Look up",  "Look down", "Look left",       "Look right",
                                       "Roll left", "Roll right", "Zoom in",        "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Runs parallel to kActionLabels; "-" marks an action without a gamepad default.
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

const char* text(const char* key) { return launcher_i18n_text(key); }

void row_label(const LauncherTheme& th, const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", text(label));
  ImGui::SameLine(0.0f, th.space_md);
}

// The invisible button reserves the meter's space in the layout, and everything visible is then
// painted over it in screen coordinates. Later shapes cover earlier ones, so the needle comes
// last.
void draw_meter(const LauncherTheme& th, const GyroReading& r) {
  // At least one pixel is kept because Dear ImGui does not accept an invisible button of zero
  // width.
  const float width = std::max(1.0f, std::min(ImGui::GetContentRegionAvail().x, 360.0f));
  const float height = 26.0f;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##gyro_meter", ImVec2(width, height));
  const ImVec2 z(a.x + width, a.y + height);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, z, theme_u32(th.frame), th.radius_sm);
  dl->AddRect(a, z, theme_u32(th.border), th.radius_sm, 0, 1.0f);
  const float centre = a.x + width * 0.5f;
  // Fractions of the whole width, measured from the centre. The edge is at 0.5, so the mark at 0.2
  // stands for 0.4 of full scale, an output of about 614.
  const float ticks[] = {-0.4f, -0.2f, 0.2f, 0.4f};
  for (float t : ticks) {
    const float x = centre + t * width;
    dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, z.y - 7.0f), theme_u32(th.border), 1.0f);
  }
  dl->AddLine(ImVec2(centre, a.y + 7.0f), ImVec2(centre, z.y - 7.0f), theme_u32(th.text_dim), 2.0f);
  // Half the width covers full scale on each side. With a width of 360, an output of 768 lies 90
  // pixels right of the centre and -1536 lies on the left edge.
  const float x = centre + width * (r.output / kMeterMax) * 0.5f;
  // The bar runs from the centre to the needle. For a negative output x is left of the centre, so
  // min and max put the corners in order.
  if (r.output != 0.0f)
    dl->AddRectFilled(ImVec2(std::min(centre, x), a.y + 9.0f), ImVec2(std::max(centre, x), z.y - 9.0f),
                      theme_u32(th.accent), 3.0f);
  dl->AddLine(ImVec2(x, a.y + 3.0f), ImVec2(x, z.y - 3.0f), theme_u32(r.has_gyro ? th.ok : th.warn), 3.0f);
}

}  // namespace

float gyro_meter_output(float rate, float sensitivity) {
  return std::clamp(-128.0f * rate * sensitivity, -kMeterMax, kMeterMax);
}

// Starts from the "not detected" answer and returns it unchanged unless player 1 uses a gamepad
// that is in the list. The result's status may point at the pad's own name, so it should not be
// kept longer than the pad list.
GyroReading gyro_reading(const LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
  GyroReading r{false, false, 0.0f, 0.0f, "No gyro controller detected"};
  if (!m || !pads || count <= 0 || m->settings.source[0] != LAUNCHER_SOURCE_GAMEPAD) return r;
  const int32_t instance = m->pad_instance[0];
  const char* guid = m->settings.pad_guid[0];
  for (int i = 0; i < count && i < 8; ++i) {
    // Either the instance or the GUID may match, but an unset instance and an empty GUID are
    // excluded, or they would match pads that were never chosen.
    const bool same =
        (instance != kLauncherNoPad && pads[i].instance_id == instance) || (guid[0] && !std::strcmp(pads[i].guid, guid));
    if (!same) continue;
    r.pad_found = true;
    if (!pads[i].gyro_valid) {
      r.status = "Selected controller has no gyro sensor";
      return r;
    }
    r.has_gyro = true;
    r.rate = pads[i].gyro_z;
    r.output = gyro_meter_output(r.rate, m->settings.gyro_sensitivity);
    r.status = pads[i].name;
    return r;
  }
  return r;
}

// Also acts as the test for whether the camera section is shown, so a missing provider or callback
// has to give -1 and not fail.
int camera_feature_index(const CorvaneLauncherCModProvider* p) {
  if (!p || !p->feature_count || !p->feature_get) return -1;
  const int n = p->feature_count(p->context);
  for (int i = 0; i < n; ++i) {
    CorvaneLauncherCModFeature f;
    // Cleared for each feature, so a field the provider leaves unset reads as off and nothing
    // carries over from the previous one.
    std::memset(&f, 0, sizeof f);
    if (p->feature_get(p->context, i, &f) && f.enabled && f.has_camera_controls) return i;
  }
  return -1;
}

void draw_config_motion(LauncherModel* m, const LauncherTheme& th) {
  eyebrow_tracked(text("MOTION"));
  row_label(th, "Gyro sensitivity");
  ImGui::SetNextItemWidth(200.0f);
  float sens = m->settings.gyro_sensitivity;
  if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
  const GyroReading r = gyro_reading(m, g_pads, g_pad_count);
  ImGui::Spacing();
  // With a working sensor the status is the device's name and is shown as it is; otherwise it is a
  // message key that needs translating.
  ImGui::TextUnformatted(r.has_gyro ? r.status : text(r.status));
  draw_meter(th, r);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", r.output, r.rate);
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::TextWrapped("%s", text("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                "available as a fallback."));
  ImGui::PopStyleColor();
}

void draw_config_camera(LauncherModel* m, const LauncherTheme& th) {
  // Done before the table, whose rows read the binding names from the model.
  launcher_binds_refresh_camera(m);
  eyebrow_tracked(text("3D CAMERA"));
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::TextWrapped("%s", text("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                "default; keyboard actions use the numpad."));
  ImGui::PopStyleColor();
  ImGui::Spacing();
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(text("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < 12; ++i) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(text(kActionLabels[i]));
      ImGui::TableNextColumn();
      // Kept in a constant because the button below can start a capture in the middle of the row.
      // Testing the model again for the pop could then remove a colour that was never pushed.
      const bool listening = m->camera_capture && m->camera_index == i;
      if (listening) ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.accent));
      char label[64];
      // The row's PushID separates equal key names in different rows, while the hidden suffix
      // keeps the label usable when the name is empty.
      std::snprintf(label, sizeof label, "%s##camkey",
                    listening ? text("[ press a key... ]") : m->camera_bind_name[i]);
      if (ImGui::Button(label, ImVec2(-1.0f, 0.0f))) launcher_model_begin_camera_capture(m, i);
      if (listening) ImGui::PopStyleColor();
      ImGui::TableNextColumn();
      ImGui::TextColored(theme_vec4(th.text_dim), "%s", text(kPadDefaults[i]));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button(text("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->camera_capture) ImGui::TextColored(theme_vec4(th.warn), "%s", text("Listening... (Esc cancels)"));
}
