#pragma once
// Hands the state digests the machine state they hash: every device's
// save-state section, video and SPU memory, the timers, the clock and the
// dirty-page bitmap (the diagnostics library cannot name the devices).
// Called once when the machine is wired.
void host_fill_state_digest_sources(void);
