#pragma once
// Vulkan presenter entry points. No Vulkan back end exists: the selector falls
// back to software, and the host frame and start-up may call these
// unconditionally; none of them does any work.
#include "gpu/gpu_render.h"

// Always null: there is no Vulkan table.
const GrBackend* vk_backend_get();
// Always 0 (failure).
int vk_renderer_init_context(void* window);
// Always 0 (nothing presented).
int vk_renderer_present_vram(int x, int y, int w, int h);
int vk_renderer_present_wide(int base_x, int y, int w, int h);
void vk_renderer_present_cpu();
void vk_renderer_present_blank();
void vk_renderer_sync_cpu();
void vk_renderer_restage_vram_after_savestate();
void vk_renderer_set_present_mode(int mode);
void vk_renderer_shutdown();
// Writes "[]" when capacity is above 2 and returns 2; otherwise writes
// nothing and returns 0.
int vk_perf_json(char* buf, int capacity, int count);
