#pragma once
// Side paths of the perspective transform and NCLIP: widescreen scaling of
// projected x, the precise-vertex records and the replay sandbox that keeps
// them out of comparison runs. None of them changes what the guest computes.
#include <cstdint>

namespace Kestrom::GTE {

// True while the replay sandbox is open (side effects suppressed).
bool gte_hooks_sandbox_open();
// Widescreen scaling of X = IR1 * q before the screen offset is added.
int64_t gte_hooks_scale_x(int64_t x, uint16_t sz3);
// Record of one projected vertex: unrounded 16.16 X and Y (offsets applied),
// its depth and the new SXY2 word.
void gte_hooks_record_projection(int64_t x, int64_t y, uint16_t sz3, uint32_t sxy2);
// Record taken after every NCLIP with its MAC0 and the three SXY words.
void gte_hooks_record_nclip(int32_t mac0, uint32_t sxy0, uint32_t sxy1, uint32_t sxy2);

}  // namespace Kestrom::GTE

extern "C" {
// Starts a new precision generation: nothing recorded before is used after.
void gte_precision_timeline_invalidate(void);
// After every SWC2: the precise value of GTE data register reg follows the
// word stored at address.
void gte_precision_store_word(uint32_t address, uint32_t reg);
// Non-zero with the stored depth in *z when a precise vertex record exists for
// the guest word at address holding word; x and y may be null.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
// The geometry-correction switch, 0 or 1.
int gte_geometry_correction_enabled(void);
}
