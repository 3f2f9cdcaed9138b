#pragma once
// Text translation layer: rewrites the game's text in guest memory and VRAM.

// Called by the GPU after every committed CPU-to-VRAM transfer with its
// rectangle in halfword pixels.
void text_xlate_vram_upload(int x, int y, int w, int h);
