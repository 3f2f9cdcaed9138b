#pragma once
// The values the freeze heartbeat and the freeze dumps sample, gathered from
// every subsystem that owns one (the execution core, the serial port, the
// root counters, the presenter, the debug server) into the diagnostics' hook
// slot. Start-up installs it with the other diagnostics.
struct DiagFreezeValues;

void freeze_sources_install(void);
// One gathering, as the hook gives it.
void freeze_sources_read(DiagFreezeValues* out);
