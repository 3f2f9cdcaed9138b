#pragma once
// Wires the console together: fills the core's ports with the devices', the
// GPU's and the CD-ROM controller's entry points (bus routing, scheduler
// devices, GTE and the rest of core/machine_ports.h), the CD-ROM controller's
// with the SPU's CD input and the DMA controller's answer
// (disc/cdrom_ports.h), the GPU's with the GTE's precision tracking and the
// memory card's present hold (gpu/gpu_ports.h), and the DMA controller's with
// the devices its channels reach (devices/dma_ports.h), and hands the
// overlay loader the widescreen hooks of the shard callback table
// (overlay/overlay_callbacks.h). The core, the disc
// and the GPU name none of them themselves. What only the host can name (the netplay session, its
// safe-point polls, the debug server's host ports) the host wires after this.
//
// Start-up calls it before it powers the machine on; so does every test or
// benchmark that builds a machine with devices behind the bus. Calling it
// again installs the same tables again (and drops any fakes).
#include "gpu/gpu_ports.h"

void machine_assemble(void);

// Puts the precision tracking's, the GPU's, the overlay loader's and the mod
// runtime's behaviours into the interpreter's execution-hook table. The run
// calls it at start-up; a test or benchmark that wants the plain step leaves
// it out.
void machine_register_exec_hooks(void);

// The GPU's table as the assembly installs it (the host copies it to add the
// netplay position).
const GpuMachinePorts* machine_gpu_ports(void);
// The DMA controller's table of the devices its channels reach, as the
// assembly installs it.
struct DmaDevicePorts;
const DmaDevicePorts* machine_dma_device_ports(void);
