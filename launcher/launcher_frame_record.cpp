/*
 * Flattens everything a frame's picture depends on into one byte string, the caller's extra bytes
 * first and then the draw data, and compares it with the string kept from the last frame that
 * differed. The two buffers in the record trade places when a frame differs.
 */
#include "launcher/launcher_frame_record.h"

#include <cstring>

namespace {

void put(std::vector<unsigned char>* out, const void* data, size_t size) {
  if (size == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Copies the object's raw bytes, so T must have no padding: stray padding bytes would make equal
// frames compare as different.
template <typename T>
void put_value(std::vector<unsigned char>* out, const T& value) {
  put(out, &value, sizeof value);
}

// One draw command as the renderer uses it (the struct's padding left out).
void put_command(std::vector<unsigned char>* out, const ImDrawCmd& cmd) {
  put_value(out, cmd.ClipRect);
  put_value(out, cmd.TextureId);
  put_value(out, cmd.VtxOffset);
  put_value(out, cmd.IdxOffset);
  put_value(out, cmd.ElemCount);
  put_value(out, cmd.UserCallback);
  put_value(out, cmd.UserCallbackData);
}

}  // namespace

bool launcher_frame_record_changed(LauncherFrameRecord* record, const ImDrawData* draw_data, const void* extra,
                                   size_t extra_size) {
  std::vector<unsigned char>& next = record->next;
  next.clear();
  put(&next, extra, extra_size);
  if (draw_data) {
    put_value(&next, draw_data->DisplayPos);
    put_value(&next, draw_data->DisplaySize);
    put_value(&next, draw_data->FramebufferScale);
    put_value(&next, draw_data->CmdListsCount);
    for (int i = 0; i < draw_data->CmdListsCount; ++i) {
      const ImDrawList* list = draw_data->CmdLists[i];
      // Each count goes in ahead of its data, so the same bytes divided differently between lists
      // do not flatten alike.
      put_value(&next, list->CmdBuffer.Size);
      for (const ImDrawCmd& cmd : list->CmdBuffer) put_command(&next, cmd);
      put_value(&next, list->VtxBuffer.Size);
      put(&next, list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
      put_value(&next, list->IdxBuffer.Size);
      put(&next, list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    }
  }
  // The sizes are compared first, which keeps memcmp within both buffers.
  const bool same = record->valid && next.size() == record->shown.size() &&
                    std::memcmp(next.data(), record->shown.data(), next.size()) == 0;
  if (same) return false;
  // Swapping keeps both allocations, and the old bytes left in next are cleared by the following
  // call.
  record->shown.swap(next);
  record->valid = true;
  return true;
}
