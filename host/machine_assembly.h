#pragma once
// Wires the console together: fills the core's ports with the devices', the
// GPU's, the CD-ROM controller's, the netplay session's and the mod runtime's
// entry points (bus routing, scheduler devices, GTE and the rest of
// core/machine_ports.h), and the CD-ROM controller's with the SPU's CD input
// and the DMA controller's answer (disc/cdrom_ports.h), and the GPU's with the
// GTE's precision tracking, the memory card's present hold and the netplay
// position (gpu/gpu_ports.h). The core, the disc and the GPU name none of
// them themselves.
//
// Start-up calls it before it initialises memory and the devices; so does
// every test or benchmark that builds a machine with devices behind the bus.
// Calling it again installs the same tables again (and drops any fakes).
void machine_assemble(void);
