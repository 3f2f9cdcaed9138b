#pragma once
// The current-transfer context of the DMA controller. The bus and the timed
// loads read it on every access, so it lives here as plain variables the core
// owns; the DMA controller writes them while a transfer runs.
#include <cstdint>

extern int g_dma_exec_depth;        // above 0 while a transfer writes guest memory
extern uint32_t g_dma_initiator_pc; // guest pc that started it
extern int32_t g_dma_cur_ch;        // -1 when no channel is executing
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
