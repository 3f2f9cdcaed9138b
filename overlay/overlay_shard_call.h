#pragma once
// How the runtime runs one shard function: the pending-cycle flush of an
// outer shard first, the owner's flush installed for the bus and the overlay
// shard phase for the diagnostics while it runs, and both handed back after.
// The program counter field of the CPU state already says where the function
// starts (0: its entry); on return it holds the next guest address.
#include "overlay/overlay_abi.h"

void overlay_shard_call(CPUState* ctx, OverlayShardFn fn, OverlayFlushFn owner_flush);
