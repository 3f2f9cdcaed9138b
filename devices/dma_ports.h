#pragma once
// What the DMA controller calls in the devices its channels reach, as one
// table: the machine assembly installs the devices' own functions as the
// default (machine/machine_assembly.h); a test installs fakes with
// dma_set_device_ports to drive a channel without the device behind it.
#include <cstdint>

// The CD-ROM controller's state as a capture record takes it.
struct DmaCdromProbe {
  int32_t lba;          // last sector the drive produced
  int32_t sector_size;  // sector in the data FIFO when positive, else the last one's
  int32_t read_pos;     // read position in the data FIFO sector
  uint8_t mode;         // last sector's mode byte, else the mode register
  uint8_t available;    // unread data present
};

struct DmaDevicePorts {
  // MDEC (channels 0 and 1).
  void (*mdec_in_start)(uint32_t addr);
  void (*mdec_out_start)(uint32_t addr);
  void (*mdec_in_end)(uint32_t addr, uint32_t words);
  void (*mdec_out_end)(uint32_t addr, uint32_t words);
  int (*mdec_write_ready)(void);
  int (*mdec_read_ready)(void);
  uint32_t (*mdec_write_words)(const uint32_t* words, uint32_t n);
  void (*mdec_write_word)(uint32_t word);
  uint32_t (*mdec_read_word)(void);
  // CD-ROM (channel 3).
  int (*cdrom_ready)(void);
  uint32_t (*cdrom_read)(void);
  // Up to n whole words of the current sector at once, taken as read and
  // left where the drive holds them: *got words at the pointer, valid until
  // the drive next runs (0 and null when not even one is there: cdrom_read
  // then gives the padding).
  const uint32_t* (*cdrom_take_block)(uint32_t n, uint32_t* got);
  int32_t (*cdrom_sector_word_count)(void);
  void (*cdrom_probe)(DmaCdromProbe* out);
  // SPU (channel 4).
  void (*spu_write)(uint32_t word);
  uint32_t (*spu_read)(void);
  // GPU ordering-table bookkeeping (channel 2 linked lists).
  void (*gpu_ll_node)(uint32_t addr, uint32_t count);
  void (*gpu_ll_begin)(void);
  void (*gpu_ll_end)(void);
  void (*gpu_ll_restore_rank)(uint16_t rank);  // 0xFFFF before the first empty node
  void (*gpu_ll_prepass)(uint32_t addr);
  // Overlay capture and audio trace.
  void (*overlay_before_dma)(uint32_t addr, uint32_t bytes);
  void (*overlay_on_dma)(uint32_t addr, uint32_t bytes, const uint8_t* host);
  void (*audio_event)(unsigned type, int value, unsigned aux);
};

extern DmaDevicePorts g_dma_ports;
// Every entry must be set; null restores the default table.
void dma_set_device_ports(const DmaDevicePorts* ports);
// Installs the default table and makes it the current one (null: stand-ins
// that answer "nothing there").
void dma_set_default_device_ports(const DmaDevicePorts* ports);
const DmaDevicePorts* dma_default_device_ports(void);

// The linked-list packet filter reads its environment switches once, at the
// first node; this makes the next node read them again.
void dma_gpu_filter_reread(void);
