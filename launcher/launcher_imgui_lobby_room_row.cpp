// One seat of the lobby room: a drop target across the row, the drag handle,
// the slot, player, status and latency cells, and the kick button or its
// inert box; and the copyable read-only fields of the connection block.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_lobby_room.h"

namespace {

// Draws a seat as one table row made of layers: an invisible selectable across all columns catches
// a dropped seat, and the cells are then drawn on top of it. The top of the first cell is kept as
// row_top and passed to the later cells, so that they line up whatever the height of their
// content. Whether a seat can be dragged or kicked, and what a drop does, is decided by the
// np_room functions; the code here only shows their answers and forwards the clicks and drops.
constexpr float kRowMinH = 42.0f;
// With the offset of 4 used in kick_cell, a box of 34 leaves an equal margin above and below in a
// row of 42.
constexpr float kKickBox = 34.0f;
// The boot glyph lies above U+FFFF: with 16-bit characters it draws as the
// font's missing-glyph mark, at the same size and place.
constexpr const char* kKickGlyph = "🥾";

// Moves the cursor so a line of text sits vertically centred in the row.
void centre_in_row(float row_top, float row_h) {
  // Changes only the height and keeps the column's x. In a row of 42 with text 16 high, the text
  // starts 13 below the top.
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, row_top + (row_h - ImGui::GetTextLineHeight()) * 0.5f));
}

void coloured(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Three short lines, 4 apart and 14 wide, placed around the centre of the box.
void draw_handle_lines(const ImRect& box, ImU32 colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 c = box.GetCenter();
  for (int i = -1; i <= 1; ++i) {
    const float y = c.y + static_cast<float>(i) * 4.0f;
    dl->AddLine(ImVec2(c.x - 7.0f, y), ImVec2(c.x + 7.0f, y), colour, 1.5f);
  }
}

// An inactive handle is still drawn, in the border colour, and takes the same space, but it offers
// no hand cursor and starts no drag.
void drag_handle(const LauncherTheme& th, const CorvaneLauncherCNetplayMember& member, int seat, bool active,
                 float row_top) {
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top));
  // Not "##move": the header of this column has that id in the same scope.
  ImGui::InvisibleButton("##drag", ImVec2(30.0f, kRowMinH));
  const ImRect box(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  draw_handle_lines(box, theme_u32(active ? th.text_dim : th.border));
  if (!active) return;
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (ImGui::BeginDragDropSource()) {
    // A fixed 32-bit copy, because the drop side accepts only a payload of exactly that size.
    const int32_t payload = seat;
    ImGui::SetDragDropPayload(kLobbySeatPayload, &payload, sizeof payload);
    // What is drawn from here to EndDragDropSource is the preview that follows the mouse, not part
    // of the row.
    ImGui::Text("P%d", seat + 1);
    ImGui::SameLine(0.0f, 28.0f);
    ImGui::TextUnformatted(member.name);
    ImGui::SameLine(0.0f, 28.0f);
    coloured(th.ok, member.is_host ? "Host" : "Connected");
    ImGui::EndDragDropSource();
  }
}

void kick_cell(const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t,
               const CorvaneLauncherCNetplayMember& member, int seat, bool occupied, bool viewer_is_host,
               float row_top) {
  const float cell_x = ImGui::GetCursorScreenPos().x;
  const float cell_w = ImGui::GetContentRegionAvail().x;
  // Centres the box in the cell; the max keeps it from starting left of a cell narrower than the
  // box.
  const ImVec2 at(cell_x + std::max(0.0f, (cell_w - kKickBox) * 0.5f), row_top + 4.0f);
  ImGui::SetCursorScreenPos(at);
  const char* refusal = np_room_kick_refusal(t, member, occupied, viewer_is_host);
  const ImVec2 glyph = ImGui::CalcTextSize(kKickGlyph);
  const ImVec2 glyph_at(at.x + (kKickBox - glyph.x) * 0.5f, at.y + (kKickBox - glyph.y) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (!refusal) {
    // The callback is not tested for null at this point: a null refusal is taken to mean that the
    // button works, so np_room_kick_refusal must cover a host without kick.
    if (ImGui::Button("##kick", ImVec2(kKickBox, kKickBox))) t->kick(t->user_data, seat);
    // Painted straight onto the draw list, so it is not an item and the hover test below still
    // refers to the button.
    dl->AddText(glyph_at, ImGui::GetColorU32(ImGuiCol_Text), kKickGlyph);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
    return;
  }
  // Reserves the same space as the button and gives the tooltip with the refusal something to
  // hover.
  ImGui::Dummy(ImVec2(kKickBox, kKickBox));
  dl->AddRect(at, ImVec2(at.x + kKickBox, at.y + kKickBox), theme_u32(th.border), ImGui::GetStyle().FrameRounding);
  dl->AddText(glyph_at, ImGui::GetColorU32(ImGuiCol_TextDisabled), kKickGlyph);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refusal);
}

}  // namespace

void np_copyable_readonly_input(const char* id, char* text, size_t size, const LauncherTheme& th) {
  const LauncherColor f = th.frame;
  // The same darkened background serves the normal, hovered and active states, so the field does
  // not light up as if it could be edited.
  const ImVec4 bg(f.r * 0.65f, f.g * 0.65f, f.b * 0.65f, f.a);
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
  ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t,
                         int seat, CorvaneLauncherCNetplayMember* members, bool* occupied, bool viewer_is_host,
                         float line_height) {
  // The seat indexes arrays of kLobbySeatMax entries, so anything outside 0 to 7 draws no row.
  if (seat < 0 || seat >= kLobbySeatMax) return;
  const float row_h = std::max(kRowMinH, line_height);
  const CorvaneLauncherCNetplayMember& member = members[seat];
  const bool taken = occupied[seat];
  ImGui::PushID(seat);
  ImGui::TableNextRow(0, row_h);

  ImGui::TableNextColumn();
  const float row_top = ImGui::GetCursorScreenPos().y;
  const ImVec2 cell_start = ImGui::GetCursorScreenPos();
  // Allowing overlap lets the drag handle and the kick button, drawn later on top, still receive
  // the mouse.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0.0f, row_h));
  // Has to follow the selectable directly, as does the drop target below, because both act on the
  // last item.
  compat_allow_overlap_last_item();
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kLobbySeatPayload)) {
      if (p->DataSize == sizeof(int32_t)) {
        const int32_t source = *static_cast<const int32_t*>(p->Data);
        np_room_drop_seat(m, t, members, occupied, source, seat, viewer_is_host);
      }
    }
    ImGui::EndDragDropTarget();
  }
  // The selectable moved the cursor on, so it is put back for the handle to sit in the same cell.
  ImGui::SetCursorScreenPos(cell_start);
  drag_handle(th, member, seat, np_room_seat_movable(t, member, taken, viewer_is_host), row_top);

  ImGui::TableNextColumn();
  centre_in_row(row_top, row_h);
  ImGui::Text("P%d", seat + 1);

  ImGui::TableNextColumn();
  centre_in_row(row_top, row_h);
  if (taken)
    ImGui::TextUnformatted(member.name);
  else
    coloured(th.text_dim, "Open slot");

  ImGui::TableNextColumn();
  centre_in_row(row_top, row_h);
  if (taken) {
    coloured(th.ok, member.is_host ? "Host" : "Connected");
    // The hover test refers to the status text just drawn, and a BIOS that is not known gets no
    // tooltip.
    if (member.bios_known && ImGui::IsItemHovered())
      ImGui::SetTooltip("BIOS: %s%s", member.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                        member.has_retail_bios ? "" : " (no SCPH dump)");
  } else {
    coloured(th.text_dim, "Waiting");
  }

  ImGui::TableNextColumn();
  centre_in_row(row_top, row_h);
  // A dash stands for an empty seat, the viewer's own seat or a negative latency; 0 is shown as a
  // real reading.
  if (taken && !member.is_self && member.latency_ms >= 0)
    ImGui::Text("%d ms", static_cast<int>(member.latency_ms));
  else
    coloured(th.text_dim, "—");

  ImGui::TableNextColumn();
  kick_cell(th, t, member, seat, taken, viewer_is_host, row_top);
  ImGui::PopID();
}
