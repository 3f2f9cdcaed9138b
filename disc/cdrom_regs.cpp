// CD-ROM controller registers, interrupt presentation and acknowledge, held
// commands, the lid and initialisation.
#include <cstring>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/diag_hooks.h"
#include "debug/event_ring.h"
#include "disc/cdrom_internal.h"
#include "disc/cdrom_ports.h"
#include "disc/iso_reader_c.h"

namespace cdr {

CdromController g_cdrom;
void* iso_handle;

namespace {
constexpr CdromController kPowerOn{};
}  // namespace

uint64_t now() { return psx_cycle_count; }

int disc_ready() { return iso_handle != nullptr && !g_cdrom.lid.open; }

void set_response(int irq, const uint8_t* bytes, int count) {
  if (count > 16) count = 16;
  if (count < 0) count = 0;
  if (count > 0) std::memcpy(g_cdrom.response_fifo, bytes, (size_t)count);
  g_cdrom.response_count = count;
  g_cdrom.response_read = 0;
  g_cdrom.irq_flag = (uint8_t)irq;
  g_cdrom.cdrom_irq_generation++;
  g_cdrom.cdrom_intc_request_latched = 0;
  g_cdrom.cdrom_irq_present_due = now() + kPresentDelay;
  trace('I', 0, (uint32_t)irq);
  event_ring_record_aux(EVRING_DEQ, 19, (uint32_t)irq);
}

void offer_irq(bool immediate) {
  const bool passes = (g_cdrom.irq_flag & g_cdrom.irq_enable & 7) != 0;
  if (immediate && g_cdrom.irq_flag != 0 && !passes) trace('f', 0, g_cdrom.irq_flag);
  if (!passes || g_cdrom.cdrom_intc_request_latched) return;
  if (g_cdrom.cdrom_irq_present_due != 0 && now() < g_cdrom.cdrom_irq_present_due) return;
  psx_irq_raise(PSX_IRQ_CDROM, g_cdrom.irq_flag);
  g_cdrom_deliver_count++;
  g_cdrom.cdrom_intc_request_latched = 1;
  g_cdrom.cdrom_intc_latched_generation = g_cdrom.cdrom_irq_generation;
  event_ring_record(EVRING_ISTAT_RAISE, 2);
  trace('F', 0, g_cdrom.irq_flag);
  if (g_cdrom.irq_flag == INT_DATA_READY) timing_presented();
}

static void set_lid_irq() {
  const uint8_t bytes[2] = {0x11, 0x08};
  g_cdrom.stat_reg = 0x11;
  set_response(INT_ERROR, bytes, 2);
}

bool command_must_wait() {
  return g_cdrom.irq_flag != 0 || (g_cdrom.pending.active && g_cdrom.pending.released);
}

void run_queued_command() {
  if (!g_cdrom.queued_cmd.busy || command_must_wait()) return;
  const uint8_t cmd = g_cdrom.queued_cmd.cmd;
  g_cdrom.param_count = g_cdrom.queued_cmd.count;
  std::memcpy(g_cdrom.param_fifo, g_cdrom.queued_cmd.params, sizeof g_cdrom.param_fifo);
  g_cdrom.queued_cmd = QueuedCommand{};
  exec_command(cmd);
}

void lid_step() {
  if (g_cdrom.lid_irq_pending) {
    if (g_cdrom.irq_flag != 0) return;
    g_cdrom.lid_irq_pending = 0;
    set_lid_irq();
    offer_irq(true);
  }
  if (g_cdrom.lid.close_deadline != 0 && now() >= g_cdrom.lid.close_deadline) {
    g_cdrom.lid.open = 0;
    g_cdrom.lid.close_deadline = 0;
    const bool disc = iso_handle != nullptr;
    g_cdrom.stat_reg =
        disc ? (uint8_t)((g_cdrom.stat_reg & 0x0C) | 0x12) : (uint8_t)((g_cdrom.stat_reg & 0x0E) | 0x10);
    trace('w', 0, disc ? 1 : 0);
  }
}

static void acknowledge(uint8_t value) {
  const uint8_t before = g_cdrom.irq_flag & 0x1F;
  g_cdrom.irq_flag = (uint8_t)(g_cdrom.irq_flag & ~(value & 0x1F));
  if (before != 0 && (g_cdrom.irq_flag & 0x1F) == 0) {
    g_cdrom.cdrom_intc_request_latched = 0;
    if (g_cdrom.lid_irq_pending && g_cdrom.irq_flag == 0) {
      g_cdrom.lid_irq_pending = 0;
      set_lid_irq();
      offer_irq(true);
    }
  }
  if (value & 0x40) g_cdrom.param_count = 0;
  if (g_cdrom.pending_dataready && g_cdrom.pending_present_due == 0) {
    g_cdrom.pending_present_due = now() + kDataReadyRearm;
  }
  // A second response due by the controller's next pass comes on that pass,
  // not inside this write: the guest may read the acknowledged answer after
  // it has cleared the flag. A command written until then waits behind it.
  if (g_cdrom.pending.active && (g_cdrom.pending.released || now() + kSecondAfterAck > g_cdrom.pending.due)) {
    if (g_cdrom.irq_flag != 0 || g_cdrom.pending.released) return;
    g_cdrom.pending.due = now() + kSecondAfterAck;
    g_cdrom.pending.released = 1;
    return;
  }
  run_queued_command();
}

static void command_write(uint8_t cmd) {
  if (!command_must_wait()) {
    exec_command(cmd);
    return;
  }
  g_cdrom.queued_cmd.cmd = cmd;
  g_cdrom.queued_cmd.count =
      g_cdrom.param_count < 0 ? 0 : (g_cdrom.param_count > 16 ? 16 : g_cdrom.param_count);
  std::memcpy(g_cdrom.queued_cmd.params, g_cdrom.param_fifo, sizeof g_cdrom.param_fifo);
  g_cdrom.queued_cmd.busy = 1;
  g_cdrom.param_count = 0;
  trace('Q', 0, cmd);
  command_history_record('Q', cmd, g_cdrom.queued_cmd.params, g_cdrom.queued_cmd.count);
}

}  // namespace cdr

using namespace cdr;

uint32_t cdrom_read(uint32_t addr) {
  uint32_t v = 0;
  SectorSlot& slot = g_cdrom.sector_ring[g_cdrom.ring_read];
  const bool want = (g_cdrom.request_reg & 0x80) != 0;
  switch (addr) {
    case 0x1F801800: {
      v = g_cdrom.index_reg & 3u;
      if (g_cdrom.param_count == 0) v |= 0x08;
      if (g_cdrom.param_count < 16) v |= 0x10;
      if (g_cdrom.response_read < g_cdrom.response_count) v |= 0x20;
      if (want && slot.pos < slot.size) v |= 0x40;
      if (g_cdrom.queued_cmd.busy) v |= 0x80;
      if (want && slot.pos >= slot.size && g_cdrom.ring_read != g_cdrom.ring_write) {
        g_cdrom.lasting.ring_starved++;
      }
      break;
    }
    case 0x1F801801:
      if (g_cdrom.response_read < g_cdrom.response_count) v = g_cdrom.response_fifo[g_cdrom.response_read++];
      break;
    case 0x1F801802:
      if (want && slot.pos >= slot.size && g_cdrom.ring_read != g_cdrom.ring_write) {
        g_cdrom.lasting.ring_starved++;
      }
      v = data_fifo_byte();
      break;
    case 0x1F801803:
      v = (g_cdrom.index_reg & 1) ? (uint32_t)(g_cdrom.irq_flag | 0xE0) : g_cdrom.irq_enable;
      break;
    default:
      return 0;
  }
  trace('R', addr, v, 1);
  return v;
}

void cdrom_write(uint32_t addr, uint32_t value) {
  const uint8_t v = (uint8_t)value;
  if (addr < 0x1F801800 || addr > 0x1F801803) return;
  trace('W', addr, v, 1);
  const uint32_t reg = addr & 3;
  if (reg == 0) {
    g_cdrom.index_reg = v & 3;
    return;
  }
  switch (reg * 4 + g_cdrom.index_reg) {
    case 1 * 4 + 0: command_write(v); break;
    case 1 * 4 + 3: g_cdrom.lasting.cd_pending_vol[3] = v; break;  // right to right
    case 2 * 4 + 0:
      if (g_cdrom.param_count < 16) g_cdrom.param_fifo[g_cdrom.param_count++] = v;
      break;
    case 2 * 4 + 1: g_cdrom.irq_enable = v & 0x1F; break;
    case 2 * 4 + 2: g_cdrom.lasting.cd_pending_vol[0] = v; break;  // left to left
    case 2 * 4 + 3: g_cdrom.lasting.cd_pending_vol[2] = v; break;  // right to left
    case 3 * 4 + 0:
      g_cdrom.request_reg = v;
      if (!(v & 0x80)) g_cdrom.sector_ring[g_cdrom.ring_read].pos = 0;
      break;
    case 3 * 4 + 1: acknowledge(v); break;
    case 3 * 4 + 2: g_cdrom.lasting.cd_pending_vol[1] = v; break;  // left to right
    case 3 * 4 + 3:
      if (v & 0x20) {
        CdromLasting& l = g_cdrom.lasting;
        std::memcpy(l.cd_decode_vol, l.cd_pending_vol, sizeof l.cd_decode_vol);
      }
      break;
    default: break;
  }
}

int cdrom_has_disc(void) { return disc_ready(); }

void debug_force_cd_reinsert(void) {
  g_cdrom.stat_reg &= (uint8_t)~STAT_PLAY;
  stop_read_stream();
  cdda_stop();
  xa_reset();
  g_cdrom_device_ports.spu_cd_audio_reset();
  g_cdrom.stat_reg = 0x11;
  g_cdrom.lid.open = 1;
  g_cdrom.lid.shell_clear = 1;
  g_cdrom.lid.close_deadline = now() + kLidOpenCycles;
  g_cdrom.lid_irq_pending = 1;
  if (g_cdrom.irq_flag == 0) {
    g_cdrom.lid_irq_pending = 0;
    set_lid_irq();
    offer_irq(true);
  }
  trace('O', 0, (uint32_t)kLidOpenCycles);
}

// A reset is the power-on value, but for what the host set and the counters.
void cdrom_init(const char* path) {
  const CdromLasting lasting = g_cdrom.lasting;
  g_cdrom = kPowerOn;
  g_cdrom.lasting = lasting;
  g_cdrom_device_ports.spu_cd_audio_reset();
  sector_history_reset();
  trace_reset();
  command_history_reset();
  if (path) {
    if (iso_handle) iso_close(iso_handle);
    iso_handle = iso_open(path);
  }
  g_cdrom.stat_reg = disc_ready() ? STAT_MOTOR : STAT_SHELL_OPEN;
  trace('N', 0, disc_ready() ? 1 : 0);
  // The game-start detector switches the configured disc speed on.
  g_diag_hooks.cdrom_game_started = [] { cdrom_notify_game_started(); };
}
