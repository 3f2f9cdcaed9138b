#include "gpu/gpu_vk_renderer.h"

const GrBackend* vk_backend_get() { return nullptr; }
int vk_renderer_init_context(void*) { return 0; }
int vk_renderer_present_vram(int, int, int, int) { return 0; }
int vk_renderer_present_wide(int, int, int, int) { return 0; }
void vk_renderer_present_cpu() {}
void vk_renderer_present_blank() {}
void vk_renderer_sync_cpu() {}
void vk_renderer_restage_vram_after_savestate() {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_shutdown() {}

int vk_perf_json(char* buf, int capacity, int) {
  if (!buf || capacity <= 2) return 0;
  buf[0] = '[';
  buf[1] = ']';
  buf[2] = '\0';
  return 2;
}
