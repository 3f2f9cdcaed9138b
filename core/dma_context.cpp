/*
 * Starts the shared transfer state idle; -1 because channel 0 is real.
 */
#include "core/dma_context.h"

int g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
