// I/O half of the bus: routing of register reads and writes of each width to
// the device that owns them, the registers the bus keeps itself, and the
// guest's side of I_STAT and I_MASK.
#include <cstdint>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_internal.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"

static ImaskTraceEntry imask_trace[PSX_IMASK_TRACE_SIZE];
static uint32_t imask_trace_idx = 0;
static uint64_t imask_trace_count = 0;
static uint32_t imask_bit7_set_count = 0;
static uint32_t imask_bit7_clear_count = 0;

namespace {

enum : uint32_t {
  kSerialIrqBit = 1u << PSX_IRQ_SIO,
  kVblankIrqBit = 1u << PSX_IRQ_VBLANK,
  // The BIOS routine that feeds GP0 word by word from the buffer at a0.
  kBiosGp0FeedStorePc = 0xBFC38B1C,
  kRegA0 = 4,
};

// Until the machine is assembled the I/O range has no devices behind it:
// reads answer 0 and writes go nowhere.
uint32_t unwired_read(uint32_t) { return 0; }
void unwired_write(uint32_t, uint32_t) {}
void unwired_write_masked(uint32_t, uint32_t, uint32_t) {}
void unwired_tick(uint32_t) {}
int unwired_hold(void) { return 0; }
uint32_t unwired_port_read(void) { return 0; }
void unwired_port_write(uint32_t) {}

const MemoryIoPorts kUnwiredPorts = {
    .sio_read = unwired_read,
    .sio_write = unwired_write,
    .sio_tick = unwired_tick,
    .sio_card_should_hold_imask_bit7 = unwired_hold,
    .sio_card_handoff_on_imask = unwired_write,
    .dma_read = unwired_read,
    .dma_write = unwired_write,
    .dma_write_masked = unwired_write_masked,
    .timers_read = unwired_read,
    .timers_write = unwired_write,
    .cdrom_read = unwired_read,
    .cdrom_write = unwired_write,
    .gpu_read_gpuread = unwired_port_read,
    .gpu_read_gpustat = unwired_port_read,
    .gpu_set_gp0_source = unwired_port_write,
    .gpu_write_gp0 = unwired_port_write,
    .gpu_write_gp1 = unwired_port_write,
    .mdec_read = unwired_read,
    .mdec_write = unwired_write,
    .spu_read = unwired_read,
    .spu_write = unwired_write,
};

const MemoryIoPorts* s_default_ports = &kUnwiredPorts;
const MemoryIoPorts* s_ports = &kUnwiredPorts;

// A register lane: the byte or halfword of the register word an access hits.
inline uint32_t byte_shift(uint32_t phys) { return 8 * (phys & 3); }
inline uint32_t half_shift(uint32_t phys) { return 16 * ((phys >> 1) & 1); }
inline uint32_t aligned(uint32_t phys) { return phys & ~3u; }

inline bool in(uint32_t phys, uint32_t lo, uint32_t hi) { return phys >= lo && phys <= hi; }

// A serial port's registers: data and STAT are words, MODE, CTRL, the
// unused one and BAUD halfwords. A sub-word access reaches the register that
// holds its address, at its lane.
inline uint32_t sio_register(uint32_t phys) { return (phys & 8) ? phys & ~1u : aligned(phys); }
inline uint32_t sio_lane_shift(uint32_t phys) { return 8 * (phys - sio_register(phys)); }
inline bool sio_data_port(uint32_t phys) { return (phys & 0xC) == 0; }
// CTRL's acknowledge and reset bits act when written and are not kept.
constexpr uint32_t kSioCtrlWriteOnly = 0x0050;

uint32_t open_bus_read() {
  g_io_openbus_reads++;
  return 0;
}

void open_bus_write() { g_io_openbus_writes++; }

void count_io_access() {
  g_mmio_access_count++;
  g_shadow_mmio_hits += uint64_t(int64_t(g_exec_hooks.overlay_shadow_mmio_watch));
}

// Every I/O access: devices up to now, then the counters.
void io_enter() {
  psx_devices_mmio_sync();
  count_io_access();
}

// A read of I_STAT or I_MASK (0x1F801070-0x1F801077), which the guest polls
// while it waits: the devices are brought up to now only when one of them
// may have changed an interrupt line.
inline bool irq_register(uint32_t phys) { return (phys & ~7u) == 0x1F801070u; }

void io_enter_read(uint32_t phys) {
  if (irq_register(phys)) {
    psx_devices_sync_for_irq_regs();
    count_io_access();
  } else {
    io_enter();
  }
}

uint32_t& mem_ctrl_word(uint32_t phys) { return mem_ctrl[(phys & 0x3F) >> 2]; }

inline uint32_t merge(uint32_t old, uint32_t shifted, uint32_t mask) { return (old & ~mask) | (shifted & mask); }

// I_STAT acknowledge: a 0 bit in the written lane clears that line.
void istat_ack(uint32_t shifted, uint32_t lane_mask) {
  const uint32_t old = i_stat;
  i_stat = old & (shifted | ~lane_mask | ~uint32_t(PSX_IRQ_LINES_MASK));
  if ((old & kVblankIrqBit) && !(i_stat & kVblankIrqBit)) g_vblank_ack_count++;
  psx_irq_refresh_cause_ip2();
}

uint32_t gp0_source(uint32_t phys) {
  if (g_debug_last_store_pc == kBiosGp0FeedStorePc && debug_cpu_ptr != nullptr) {
    return (debug_cpu_ptr->gpr[kRegA0] - 4) & 0x1FFFFC;
  }
  return phys;
}

// ---- reads -----------------------------------------------------------------

// I_STAT (0x1F801070) or I_MASK (0x1F801074).
uint32_t irq_reg_read32(uint32_t phys) {
  if (phys == 0x1F801070) {
    s_ports->sio_tick(0);
    return i_stat;
  }
  return i_mask;
}

uint32_t route_read32(uint32_t phys) {
  const MemoryIoPorts& p = *s_ports;
  if (in(phys, 0x1F801000, 0x1F80103C)) return mem_ctrl_word(phys);
  if (in(phys, 0x1F801040, 0x1F80105F)) return p.sio_read(phys);
  if (phys == 0x1F801060) return ram_size_reg;
  if (phys == 0x1F801070 || phys == 0x1F801074) return irq_reg_read32(phys);
  if (in(phys, 0x1F801080, 0x1F8010FF)) return p.dma_read(phys);
  if (in(phys, 0x1F801100, 0x1F80112F)) return p.timers_read(phys);
  if (in(phys, 0x1F801800, 0x1F801803)) return p.cdrom_read(phys);
  if (phys == 0x1F801810) return p.gpu_read_gpuread();
  if (phys == 0x1F801814) return p.gpu_read_gpustat();
  if (phys == 0x1F801820 || phys == 0x1F801824) return p.mdec_read(phys);
  // The sound chip sits on a 16-bit bus: a word access is two halfword accesses.
  if (in(phys, 0x1F801C00, 0x1F801FFF)) return (p.spu_read(phys) & 0xFFFF) | (p.spu_read(phys + 2) << 16);
  if (in(phys, 0x1F802000, 0x1F802FFF)) return 0;
  return open_bus_read();
}

uint32_t route_read16(uint32_t phys) {
  const MemoryIoPorts& p = *s_ports;
  const uint32_t sh = half_shift(phys);
  if (in(phys, 0x1F801000, 0x1F80103F)) return (mem_ctrl_word(phys) >> sh) & 0xFFFF;
  if (in(phys, 0x1F801040, 0x1F80105F)) return (p.sio_read(sio_register(phys)) >> sio_lane_shift(phys)) & 0xFFFF;
  if (in(phys, 0x1F801060, 0x1F801063)) return (ram_size_reg >> sh) & 0xFFFF;
  if (in(phys, 0x1F801070, 0x1F801072)) {
    p.sio_tick(0);
    return (i_stat >> sh) & 0xFFFF;
  }
  if (in(phys, 0x1F801074, 0x1F801076)) return (i_mask >> sh) & 0xFFFF;
  if (in(phys, 0x1F801080, 0x1F8010FF)) return (p.dma_read(aligned(phys)) >> sh) & 0xFFFF;
  if (in(phys, 0x1F801100, 0x1F80112F)) return p.timers_read(phys);
  if (in(phys, 0x1F801820, 0x1F801827)) return (p.mdec_read(aligned(phys)) >> sh) & 0xFFFF;
  if (in(phys, 0x1F801C00, 0x1F801FFF)) return p.spu_read(phys);
  return open_bus_read();
}

uint32_t route_read8(uint32_t phys) {
  const MemoryIoPorts& p = *s_ports;
  const uint32_t sh = byte_shift(phys);
  if (in(phys, 0x1F801000, 0x1F80103F)) return (mem_ctrl_word(phys) >> sh) & 0xFF;
  if (in(phys, 0x1F801040, 0x1F80104F)) return (p.sio_read(sio_register(phys)) >> sio_lane_shift(phys)) & 0xFF;
  if (in(phys, 0x1F801060, 0x1F801063)) return (ram_size_reg >> sh) & 0xFF;
  if (in(phys, 0x1F801070, 0x1F801073)) {
    p.sio_tick(0);
    return (i_stat >> sh) & 0xFF;
  }
  if (in(phys, 0x1F801074, 0x1F801077)) return (i_mask >> sh) & 0xFF;
  if (in(phys, 0x1F801080, 0x1F8010FF)) return (p.dma_read(aligned(phys)) >> sh) & 0xFF;
  if (in(phys, 0x1F801800, 0x1F801803)) return p.cdrom_read(phys);
  if (in(phys, 0x1F801820, 0x1F801827)) return (p.mdec_read(aligned(phys)) >> sh) & 0xFF;
  if (in(phys, 0x1F802000, 0x1F802FFF)) return 0;
  return open_bus_read();
}

// ---- writes ----------------------------------------------------------------

void route_write32(uint32_t phys, uint32_t v) {
  const MemoryIoPorts& p = *s_ports;
  if (in(phys, 0x1F801000, 0x1F80103C)) {
    mem_ctrl_word(phys) = v;
  } else if (in(phys, 0x1F801040, 0x1F80105F)) {
    p.sio_write(phys, v);
  } else if (phys == 0x1F801060) {
    ram_size_reg = v;
  } else if (phys == 0x1F801070) {
    istat_ack(v, 0xFFFFFFFFu);
  } else if (phys == 0x1F801074) {
    interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32);
  } else if (in(phys, 0x1F801080, 0x1F8010FF)) {
    p.dma_write(phys, v);
  } else if (in(phys, 0x1F801100, 0x1F80112F)) {
    p.timers_write(phys, v);
  } else if (in(phys, 0x1F801800, 0x1F801803)) {
    p.cdrom_write(phys, v);
  } else if (phys == 0x1F801810) {
    p.gpu_set_gp0_source(gp0_source(phys));
    p.gpu_write_gp0(v);
  } else if (phys == 0x1F801814) {
    p.gpu_write_gp1(v);
  } else if (phys == 0x1F801820 || phys == 0x1F801824) {
    p.mdec_write(phys, v);
  } else if (in(phys, 0x1F801C00, 0x1F801FFF)) {
    p.spu_write(phys, v & 0xFFFF);
    p.spu_write(phys + 2, v >> 16);
  } else if (!in(phys, 0x1F802000, 0x1F802FFF)) {
    open_bus_write();
  }
}

// A byte store anywhere in the data port, or a halfword store to its low
// half, sends a byte; STAT is read-only; a halfword register takes a whole
// halfword as it is and merges a byte into its lane.
void route_sio_write_lane(uint32_t phys, uint32_t v, bool half) {
  const MemoryIoPorts& p = *s_ports;
  const uint32_t reg = sio_register(phys);
  if (sio_data_port(phys)) {
    if (!half || phys == reg) p.sio_write(reg, v);
  } else if (!(phys & 8)) {
    return;
  } else if (half) {
    p.sio_write(reg, v);
  } else {
    uint32_t old = p.sio_read(reg);
    if ((reg & 0xF) == 0xA) old &= ~kSioCtrlWriteOnly;
    const uint32_t sh = sio_lane_shift(phys);
    p.sio_write(reg, merge(old, v << sh, 0xFFu << sh));
  }
}

// Halfword and byte writes share their routing; sh and mask place the lane.
void route_write_lane(uint32_t phys, uint32_t v, uint32_t width) {
  const MemoryIoPorts& p = *s_ports;
  const bool half = width == 2;
  const uint32_t sh = half ? half_shift(phys) : byte_shift(phys);
  const uint32_t mask = (half ? 0xFFFFu : 0xFFu) << sh;
  const uint32_t shifted = v << sh;
  const uint32_t lane_last = half ? 2 : 3;  // last start address of a lane in a 4-byte register
  if (in(phys, 0x1F801000, 0x1F80103F)) {
    mem_ctrl_word(phys) = merge(mem_ctrl_word(phys), shifted, mask);
  } else if (in(phys, 0x1F801040, 0x1F80105F)) {
    route_sio_write_lane(phys, v, half);
  } else if (in(phys, 0x1F801060, 0x1F801063)) {
    ram_size_reg = merge(ram_size_reg, shifted, mask);
  } else if (in(phys, 0x1F801070, 0x1F801070 + lane_last)) {
    istat_ack(shifted, mask);
  } else if (in(phys, 0x1F801074, 0x1F801074 + lane_last)) {
    interrupt_write_mask_masked(shifted, mask, half ? 16 : 8);
  } else if (in(phys, 0x1F801080, 0x1F8010FF)) {
    p.dma_write_masked(aligned(phys), shifted, mask);
  } else if (in(phys, 0x1F801100, 0x1F80112F)) {
    if (half) {
      p.timers_write(phys, v);
    } else {
      p.timers_write(aligned(phys), shifted | (p.timers_read(aligned(phys)) & ~mask));
    }
  } else if (!half && in(phys, 0x1F801800, 0x1F801803)) {
    p.cdrom_write(phys, v);
  } else if (in(phys, 0x1F801820, 0x1F801827)) {
    p.mdec_write(aligned(phys), merge(p.mdec_read(aligned(phys)), shifted, mask));
  } else if (half && in(phys, 0x1F801C00, 0x1F801FFF)) {
    p.spu_write(phys, v);
  } else if (half || !in(phys, 0x1F802000, 0x1F802FFF)) {
    open_bus_write();
  }
}

}  // namespace

uint32_t mmio_read32(uint32_t phys) {
  io_enter_read(phys);
  const uint32_t v = route_read32(phys);
  debug_server_trace_mmio_read(phys, v, 4);
  return v;
}

uint32_t mmio_read_irq32(uint32_t phys) {
  psx_devices_sync_for_irq_regs();
  count_io_access();
  const uint32_t v = irq_reg_read32(phys);
  debug_server_trace_mmio_read(phys, v, 4);
  return v;
}

uint32_t memory_io_read16(uint32_t phys) {
  io_enter_read(phys);
  const uint32_t v = route_read16(phys);
  debug_server_trace_mmio_read(phys, v, 2);
  return v;
}

uint32_t memory_io_read8(uint32_t phys) {
  io_enter_read(phys);
  const uint32_t v = route_read8(phys);
  debug_server_trace_mmio_read(phys, v, 1);
  return v;
}

void memory_io_write32(uint32_t phys, uint32_t value) {
  io_enter();
  debug_server_trace_mmio_write(phys, value, 4);
  route_write32(phys, value);
}

void memory_io_write16(uint32_t phys, uint32_t value) {
  io_enter();
  debug_server_trace_mmio_write(phys, value, 2);
  route_write_lane(phys, value & 0xFFFF, 2);
}

void memory_io_write8(uint32_t phys, uint32_t value) {
  io_enter();
  debug_server_trace_mmio_write(phys, value, 1);
  route_write_lane(phys, value & 0xFF, 1);
}

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits) {
  const uint32_t old = i_mask;
  const uint32_t merged = (old & ~lane_mask) | (value & lane_mask);
  uint32_t next = merged & PSX_IRQ_LINES_MASK;
  uint8_t newly_set = 0;
  uint8_t cleared = 0;
  if (old & kSerialIrqBit) {
    if (!(merged & kSerialIrqBit)) {
      // A memory-card exchange still waiting on its interrupt keeps line 7 open.
      if (s_ports->sio_card_should_hold_imask_bit7()) {
        next |= kSerialIrqBit;
        if (!(i_stat & kSerialIrqBit)) i_stat |= kSerialIrqBit;
      } else {
        cleared = 1;
      }
    }
  } else {
    newly_set = (merged & kSerialIrqBit) ? 1 : 0;
  }
  i_mask = next;

  ImaskTraceEntry& e = imask_trace[imask_trace_idx];
  e.old_mask = old;
  e.new_mask = next;
  e.func = g_debug_current_func_addr;
  e.pc = g_debug_last_store_pc;
  e.w = uint8_t(width_bits);
  e.b7s = newly_set;
  e.b7c = cleared;
  e.exc = psx_get_in_exception() ? 1 : 0;
  imask_bit7_set_count += newly_set;
  imask_bit7_clear_count += cleared;
  imask_trace_count++;
  imask_trace_idx = (imask_trace_idx + 1) % PSX_IMASK_TRACE_SIZE;

  s_ports->sio_card_handoff_on_imask(old, next);
  psx_irq_refresh_cause_ip2();
}

const ImaskTraceEntry* memory_get_imask_trace(uint32_t* out_idx, uint64_t* out_count) {
  if (out_idx != nullptr) *out_idx = imask_trace_idx;
  if (out_count != nullptr) *out_count = imask_trace_count;
  return imask_trace;
}

uint32_t memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }

void memory_set_io_ports(const MemoryIoPorts* ports) { s_ports = ports != nullptr ? ports : s_default_ports; }
const MemoryIoPorts* memory_default_io_ports(void) { return s_default_ports; }
void memory_set_default_io_ports(const MemoryIoPorts* ports) {
  s_default_ports = ports != nullptr ? ports : &kUnwiredPorts;
  s_ports = s_default_ports;
}
