#pragma once
// The switch for the records only a debugger reads: the CD-ROM register
// trace, sector history and per-sector timing records, the event ring, the
// DMA transfer trace, the channel-3 transfer records and load log, and the
// host time stamped on CD-ROM load bursts. Keeping them costs every register
// access, DMA transfer and sector, and a run without a debug server has no
// reader for them: start-up keeps them only when a debug port is given, and
// the debug server turns them on when it starts. They are on until start-up
// decides, so code that reads them in-process (a tool, a test of one device)
// sees every record. What the runtime itself reads (counters, burst frames,
// the last sector) is kept either way.
extern int g_diag_records;

inline bool diag_records_on() { return g_diag_records != 0; }
void diag_records_set(int on);
