#pragma once
// The guest memory bus: the one place where a guest address becomes host
// memory or a device register. It owns RAM, scratchpad, BIOS ROM and the two
// mod pools, the registers no device owns (memory control, RAM size, cache
// control) and the guest's view of I_STAT/I_MASK. Main thread only.
#include <cstddef>
#include <cstdint>

enum : uint32_t {
  PSX_RAM_SIZE = 0x200000,
  PSX_RAM_MASK = 0x1FFFFF,
  PSX_SCRATCHPAD_SIZE = 0x400,
  PSX_BIOS_ROM_SIZE = 0x80000,
  PSX_MOD_POOL_SIZE = 0x100000,
  PSX_MOD_POOL_MAX_ALIGN = 4096,
  PSX_MOD_MEMORY_BASE = 0x9F000000u,          // KSEG0 view of physical 0x1F000000
  PSX_MOD_GPU_DMA_MEMORY_BASE = 0x80F00000u,  // reachable by 24-bit DMA addresses
  PSX_CACHE_CTRL_ADDR = 0xFFFE0130u,
  PSX_SR_ISOLATE_CACHE = 0x00010000u,
};

// Backing stores: static, zero at start and after memory_init (the pools keep
// their contents for the whole process).
extern uint8_t ram[PSX_RAM_SIZE];
extern uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
extern uint8_t bios_rom[PSX_BIOS_ROM_SIZE];
extern uint8_t mod_memory[PSX_MOD_POOL_SIZE];
extern uint32_t mod_memory_used;
extern uint8_t mod_gpu_dma_memory[PSX_MOD_POOL_SIZE];
extern uint32_t mod_gpu_dma_memory_used;
extern uint8_t* g_psx_ram;  // = ram once memory_init ran, null before

// Registers kept by the bus.
extern uint32_t mem_ctrl[16];  // 0x1F801000-0x1F80103F, stored and read back
extern uint32_t ram_size_reg;  // 0x1F801060
extern uint32_t cache_ctrl;    // 0xFFFE0130
extern uint32_t i_stat;        // bits 0-10; raised by psx_irq_raise
extern uint32_t i_mask;        // bits 0-10

// Counters read by diagnostics.
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_guest_store_count;  // every store a public writer accepted
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
extern uint64_t g_vblank_ack_count;  // guest writes that cleared a set I_STAT bit 0

// One record per I_MASK write.
struct ImaskTraceEntry {
  uint32_t old_mask;
  uint32_t new_mask;
  uint32_t func;   // g_debug_current_func_addr
  uint32_t pc;     // g_debug_last_store_pc
  uint8_t w;       // access width in bits: 32, 16 or 8
  uint8_t b7s;     // the write newly enabled bit 7
  uint8_t b7c;     // the write cleared bit 7
  uint8_t exc;     // written from inside an exception handler
};
enum : uint32_t { PSX_IMASK_TRACE_SIZE = 4096 };

// Watch of the game variable at RAM offset 0x79D44: one record per word store.
struct D44WriteRecord {
  uint64_t seq;
  uint32_t new_value;
  uint32_t old_value;
  uint32_t store_pc;
  int32_t dma_depth;
  int32_t dma_ch;
  uint32_t dma_madr;
  uint32_t dma_bcr;
  uint32_t frame;  // low half of s_frame_count
};
enum : uint32_t { PSX_D44_RING_SIZE = 32, PSX_D44_WATCH_OFFSET = 0x79D44 };
extern D44WriteRecord g_d44_ring[PSX_D44_RING_SIZE];  // index = seq % 32
extern uint64_t g_d44_seq;

// Resets the bus and its trackers and loads the BIOS image. A file that cannot
// be opened or read, is not a regular file (a FIFO, a device) or holds fewer
// than 512 KiB ends the process with a FATAL line and exit code 1; a longer
// file contributes its first 512 KiB.
void memory_init(const char* bios_path);

// The guest accessors, also the CPUState memory callbacks. addr is the 32-bit
// virtual address; results are zero-extended (expansion region 1 reads
// 0xFFFFFFFF at every width). Writers store the low 32/16/8 bits of value.
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);
// A DMA block into memory: n words at addr, addr + 4, ... stored and marked
// exactly as n psx_write_word calls (with g_dma_cur_madr at each word's
// address) would store and mark them; the checks that hold for the whole
// block are made once, a page's code-tracking marks once per page.
void psx_dma_write_words(uint32_t addr, const uint32_t* words, uint32_t n);

// The same operations under the names host code uses.
uint32_t psx_guest_read_word(uint32_t addr);
uint32_t psx_guest_read_half(uint32_t addr);
uint32_t psx_guest_read_byte(uint32_t addr);

// Word read of an I/O register, physical 0x1F801000-0x1F803FFF.
uint32_t mmio_read32(uint32_t phys);
// mmio_read32 of I_STAT or I_MASK (phys 0x1F801070 or 0x1F801074), the
// registers a game polls while it waits.
uint32_t mmio_read_irq32(uint32_t phys);
// The I_MASK write: the bits under lane_mask come from value.
void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits);

uint8_t* memory_get_ram_ptr(void);
// The RAM word at addr's physical offset (2 MiB, mirrors folded, aligned
// down), read without bus side effects, trace or timing.
uint32_t psx_ram_word(uint32_t addr);
// Whether addr (any segment) lies in the 2 MiB of RAM or its mirrors.
inline bool psx_addr_in_ram(uint32_t addr) { return (addr & 0x1FFFFFFFu) < 0x00800000u; }
uint8_t* memory_get_scratchpad_ptr(void);
void memory_clear_low_boot_scratch(void);  // zeroes RAM bytes 0-15
void memory_set_sr_ptr(uint32_t* sr);      // stores drop while SR bit 16 is set
uint32_t memory_get_sr(void);              // 0 while no SR pointer is set
uint32_t memory_get_bios_checksum(void);   // sum of the image's 131,072 words
const ImaskTraceEntry* memory_get_imask_trace(uint32_t* out_idx, uint64_t* out_count);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

// Mod pools: bump allocators that never free. Return the guest address of len
// zeroed bytes aligned to align (a power of two up to 4,096; 0 counts as 1),
// or 0 for len 0, a bad alignment or an exhausted pool.
uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align);
// A 24-bit DMA address: itself when its word lies in the allocated part of the
// GPU-DMA pool, else the RAM offset addr & 0x1FFFFC. Inline: a linked-list
// walk resolves every link.
inline uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) {
  const uint32_t a = addr & 0xFFFFFC;
  const uint32_t off = a - (PSX_MOD_GPU_DMA_MEMORY_BASE & 0xFFFFFF);
  if (a >= (PSX_MOD_GPU_DMA_MEMORY_BASE & 0xFFFFFF) && off < mod_gpu_dma_memory_used &&
      mod_gpu_dma_memory_used - off > 3)
    return a;
  return addr & 0x1FFFFC;
}

// Device register entry points behind the I/O decode. The machine assembly
// installs the devices' own functions as the default table
// (memory_set_default_io_ports); until then reads answer 0 and writes go
// nowhere. A test installs fakes with memory_set_io_ports.
struct MemoryIoPorts {
  uint32_t (*sio_read)(uint32_t addr);
  void (*sio_write)(uint32_t addr, uint32_t value);
  void (*sio_tick)(uint32_t cycles);
  int (*sio_card_should_hold_imask_bit7)(void);
  void (*sio_card_handoff_on_imask)(uint32_t old_mask, uint32_t new_mask);
  uint32_t (*dma_read)(uint32_t addr);
  void (*dma_write)(uint32_t addr, uint32_t value);
  void (*dma_write_masked)(uint32_t addr, uint32_t value, uint32_t mask);
  uint32_t (*timers_read)(uint32_t addr);
  void (*timers_write)(uint32_t addr, uint32_t value);
  uint32_t (*cdrom_read)(uint32_t addr);
  void (*cdrom_write)(uint32_t addr, uint32_t value);
  uint32_t (*gpu_read_gpuread)(void);
  uint32_t (*gpu_read_gpustat)(void);
  void (*gpu_set_gp0_source)(uint32_t addr);
  void (*gpu_write_gp0)(uint32_t value);
  void (*gpu_write_gp1)(uint32_t value);
  uint32_t (*mdec_read)(uint32_t addr);
  void (*mdec_write)(uint32_t addr, uint32_t value);
  uint32_t (*spu_read)(uint32_t addr);
  void (*spu_write)(uint32_t addr, uint32_t value);
};
// Every entry must be set; null restores the default table.
void memory_set_io_ports(const MemoryIoPorts* ports);
const MemoryIoPorts* memory_default_io_ports(void);
// Makes ports (kept by pointer) the default table and installs it; null
// restores the unwired table.
void memory_set_default_io_ports(const MemoryIoPorts* ports);
