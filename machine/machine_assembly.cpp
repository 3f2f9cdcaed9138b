/*
 * Connects the emulated devices to each other and to the machine core through tables of function
 * pointers. Each constant table lists the functions one consumer calls, and machine_assemble hands
 * their addresses to the setters before it runs the wire hooks of the modules. The execution hooks
 * are registered by a separate call, and two of the tables can also be read by other code. The
 * tables have static lifetime, so a setter may keep the pointer it is given.
 */
#include "machine/machine_assembly.h"

#include "core/machine_ports.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/audio_trace.h"
#include "devices/dma.h"
#include "devices/dma_ports.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/mdec.h"
#include "devices/pgxp.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "disc/cdrom_ports.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_backdrop.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_sites.h"
#include "gpu/ws_ui_group.h"
#include "machine/machine_modules.h"
#include "mods/mod_runtime.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"

namespace {

// Every table names each entry: a slot added to a table and missed here is a
// missing-initializer warning (an error with KESTROM_WERROR), never a shift
// of the others.
const MemoryIoPorts kDevicePorts = {
    .sio_read = sio_read,
    .sio_write = sio_write,
    .sio_tick = sio_tick,
    .sio_card_should_hold_imask_bit7 = sio_card_should_hold_imask_bit7,
    .sio_card_handoff_on_imask = sio_card_handoff_on_imask,
    .dma_read = dma_read,
    .dma_write = dma_write,
    .dma_write_masked = dma_write_masked,
    .timers_read = timers_read,
    .timers_write = timers_write,
    .cdrom_read = cdrom_read,
    .cdrom_write = cdrom_write,
    .gpu_read_gpuread = gpu_read_gpuread,
    .gpu_read_gpustat = gpu_read_gpustat,
    .gpu_set_gp0_source = gpu_set_gp0_source,
    .gpu_write_gp0 = gpu_write_gp0,
    .gpu_write_gp1 = gpu_write_gp1,
    .mdec_read = mdec_read,
    .mdec_write = mdec_write,
    .spu_read = spu_read,
    .spu_write = spu_write,
};

// Function pointers grouped for the scheduler, taken from the timers, CD-ROM, DMA, SIO, SPU and
// GPU. A function must match its slot's signature exactly, so changing one in a device means
// changing the slot type too.
const PsxSchedulerDevices kSchedulerDevices = {
    .timers_cycles_to_irq = timers_cycles_to_irq,
    .cdrom_cycles_to_irq = cdrom_cycles_to_irq,
    .dma_cycles_to_internal_event = dma_cycles_to_internal_event,
    .dma_cycles_to_irq = dma_cycles_to_irq,
    .sio_cycles_to_irq = sio_cycles_to_irq,
    .sio_advance = sio_advance,
    .cdrom_advance = cdrom_advance,
    .dma_advance = dma_advance,
    .timers_advance = timers_advance,
    .sio_get_seq = sio_get_seq,
    .sio_card_protocol_active = sio_card_protocol_active,
    .spu_ctrl_read = spu_ctrl_read,
    .spu_catch_up = spu_catch_up,
    .gpu_vblank_tick = gpu_vblank_tick,
    .timers_event_distance_exact = timers_event_distance_exact,
    .sio_advance_is_idle = sio_advance_is_idle,
    .cdrom_advance_is_idle = cdrom_advance_is_idle,
};

// The GTE functions sit in a nested table of their own. sio_card_unstick_pump is the one slot here
// whose function has a different base name, sio_oxu_card_unstick_pump.
const PsxMachinePorts kMachinePorts = {
    .gte = {.execute = gte_execute,
            .read_data = gte_read_data,
            .read_ctrl = gte_read_ctrl,
            .write_data = gte_write_data,
            .write_ctrl = gte_write_ctrl,
            .canonicalize_cpu_state = gte_canonicalize_cpu_state},
    .dma_cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq,
    .dma_cdrom_transfer_active = dma_cdrom_transfer_active,
    .sio_card_unstick_pump = sio_oxu_card_unstick_pump,
    .cdrom_load_in_progress = cdrom_load_in_progress,
};

// dma_cdrom_transfer_active is the same function as in kMachinePorts, so the CD-ROM and the
// machine core get their answer from one place.
const CdromDevicePorts kCdromDevicePorts = {
    .spu_cd_audio_push = spu_cd_audio_push,
    .spu_cd_audio_reset = spu_cd_audio_reset,
    .dma_cdrom_transfer_active = dma_cdrom_transfer_active,
};

// Gathers what the GPU asks of the GTE, PGXP, SIO and MDEC. The lambda captures nothing, which is
// what lets it convert to a plain function pointer; it answers 0 until another table is installed.
const GpuMachinePorts kGpuMachinePorts = {
    .geometry_correction_enabled = gte_geometry_correction_enabled,
    .precision_load_word = gte_precision_load_word,
    .precise_vertex = pgxp_get_precise_vertex,
    .precision_set_enabled = pgxp_set_enabled,
    .hold_present_for_card = sio_hold_present_for_card,
    .netplay_sticky_pc = []() { return 0u; },  // the host's session fills it (no session: none)
    .mdec_recently_active = mdec_recently_active,
};

// The widescreen hooks shard code calls through its callback table.
const OverlayWsHooks kOverlayWsHooks = {
    .backdrop_x = psx_ws_backdrop_x,
    .x_margin = psx_ws_x_margin,
    .sprite_tag = psx_ws_sprite_tag,
    .backdrop_value = psx_ws_backdrop_value,
    .player_x_bound = psx_ws_player_x_bound,
    .depth_bound = psx_ws_depth_bound,
    .plane_nx = psx_ws_plane_nx,
    .xclip_bound = psx_ws_xclip_bound,
    .cull_keep_result = psx_ws_cull_keep_result,
    .aspect_cone_result = psx_ws_aspect_cone_result,
    .angle_widen = psx_ws_angle_widen,
};

// The GTE side paths a shadow comparison run keeps out of its native half.
const OverlayGteSandboxHooks kOverlayGteSandbox = {
    .sandbox_begin = gte_replay_side_effects_begin,
    .sandbox_end = gte_replay_side_effects_end,
    .speculative_end = gte_precision_speculative_end,
};

// From the sector record rather than a whole debug snapshot: each channel-3
// transfer asks at its start and at its end.
void cdrom_probe(DmaCdromProbe* out) {
  // Zeroed first, so a field the call leaves alone reads as 0 and takes the fallbacks below.
  CdromLastSectorInfo s{};
  cdrom_debug_copy_last_sector(0, 0, nullptr, &s);
  out->lba = (int32_t)s.last_lba;
  // The current size wins when it is above zero, otherwise the last one counts: size 0 with
  // last_size 2048 reports 2048.
  out->sector_size = (int32_t)(s.size > 0 ? s.size : s.last_size);
  out->read_pos = (int32_t)s.read_pos;
  // A recorded mode of 0 is treated as no record, and the drive's present mode is used instead.
  out->mode = s.last_mode ? s.last_mode : cdrom_get_mode();
  out->available = s.has_unread ? 1 : 0;
}

// Joins the DMA channels to the MDEC, CD-ROM, SPU and GPU, and also to the overlay capture and
// audio trace. The cdrom_probe slot is the only one served by a function defined here rather than
// by a device or tool.
const DmaDevicePorts kDmaDevicePorts = {
    .mdec_in_start = mdec_debug_dma_in_start,
    .mdec_out_start = mdec_debug_dma_out_start,
    .mdec_in_end = mdec_debug_dma_in_end,
    .mdec_out_end = mdec_debug_dma_out_end,
    .mdec_write_ready = mdec_dma_write_ready,
    .mdec_read_ready = mdec_dma_read_ready,
    .mdec_write_words = mdec_dma_write_words,
    .mdec_write_word = mdec_dma_write_word,
    .mdec_read_word = mdec_dma_read_word,
    .cdrom_ready = cdrom_dma_ready,
    .cdrom_read = cdrom_dma_read,
    .cdrom_take_block = cdrom_dma_take_block,
    .cdrom_sector_word_count = cdrom_dma_sector_word_count,
    .cdrom_probe = cdrom_probe,
    .spu_write = spu_dma_write,
    .spu_read = spu_dma_read,
    .gpu_ll_node = gpu_set_gp0_linked_list_node,
    .gpu_ll_begin = gpu_ws_begin_linked_list,
    .gpu_ll_end = gpu_ws_end_linked_list,
    .gpu_ll_restore_rank = gpu_ws_restore_linked_list_rank,
    .gpu_ll_prepass = gpu_ws_prepass_linked_list,
    .overlay_before_dma = overlay_capture_before_dma,
    .overlay_on_dma = overlay_capture_on_dma,
    .audio_event = audio_trace_event,
};

}  // namespace

// The setters come before the module loop, so a wire hook runs with all the default tables in
// place and can build on them or install another over them.
void machine_assemble(void) {
  memory_set_default_io_ports(&kDevicePorts);
  psx_scheduler_set_default_devices(&kSchedulerDevices);
  psx_machine_set_ports(&kMachinePorts);
  cdrom_set_device_ports(&kCdromDevicePorts);
  gpu_set_machine_ports(&kGpuMachinePorts);
  dma_set_default_device_ports(&kDmaDevicePorts);
  overlay_set_ws_hooks(&kOverlayWsHooks);
  overlay_set_gte_sandbox_hooks(&kOverlayGteSandbox);
  uint32_t count = 0;
  const MachineModule* modules = machine_modules(&count);
  // wire is optional: a module with a null pointer is skipped, and the rest run in the order
  // machine_modules lists them.
  for (uint32_t i = 0; i < count; ++i)
    if (modules[i].wire) modules[i].wire();
}

// Neither this function nor machine_assemble calls the other, so a start-up that needs both has to
// call both. The mod runtime registers last, after PGXP, the GPU and the overlays.
void machine_register_exec_hooks(void) {
  pgxp_register_exec_hooks();
  gpu_register_exec_hooks();
  overlay_register_exec_hooks();
  mod_runtime_register_exec_hooks();
}

// The table is read-only. A caller that wants one slot changed can copy it, alter the copy and
// install that with gpu_set_machine_ports.
const GpuMachinePorts* machine_gpu_ports(void) { return &kGpuMachinePorts; }
// cdrom_probe has internal linkage, so code elsewhere can reach it only through this table.
const DmaDevicePorts* machine_dma_device_ports(void) { return &kDmaDevicePorts; }
