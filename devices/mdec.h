#pragma once
// MDEC movie decoder: the guest-visible side. 0x1F801820 takes command and
// parameter words (a read returns the next output word); 0x1F801824 takes
// control words (bit 31 resets) and reads as the status word. DMA channel 0
// feeds input words, channel 1 takes output words. A command runs in full
// inside the write that delivers its last parameter, so its output is
// readable at once.
#include <cstdint>

enum : uint32_t {
  MDEC_DATA_PORT = 0x1F801820u,
  MDEC_STATUS_PORT = 0x1F801824u,
  MDEC_SNAPSHOT_SECTION = 15,
  MDEC_SNAPSHOT_VERSION = 1,
  MDEC_SNAPSHOT_FIXED_BYTES = 340,
  // The most a section can hold: parameter halfwords and output bytes.
  MDEC_SNAPSHOT_MAX_INPUT_HALFWORDS = 0x400000,
  MDEC_SNAPSHOT_MAX_OUTPUT_BYTES = 0x800000,
  MDEC_SNAPSHOT_MAX_BYTES = MDEC_SNAPSHOT_FIXED_BYTES + 2 * MDEC_SNAPSHOT_MAX_INPUT_HALFWORDS +
                            MDEC_SNAPSHOT_MAX_OUTPUT_BYTES,
  MDEC_TRACE_EVENTS = 4096,
  // mdec_recently_active: one 60 Hz frame of guest cycles and half of one.
  MDEC_ACTIVE_FRAME_CYCLES = 338688u,
  MDEC_ACTIVE_SLACK_CYCLES = 169344u,
};

// Decoder counters and flags as the debug server reports them (u32 each).
struct MDECDebugState {
  uint32_t command, expected_halfwords, input_count, output_size, output_pos;
  uint32_t output_depth, output_signed, output_bit15, busy, input_full;
  uint32_t enable_dma_in, enable_dma_out;
  uint32_t last_status, decode_macroblocks, decode_blocks, decode_stop_reason;
  uint32_t decode_input_pos, decode_input_end, dma_in_words, dma_out_words;
  uint32_t dma_read_underflows;
};

// One entry of the MDEC trace ring (56 bytes): the event and the decoder's
// counters just after it.
struct MDECTraceEvent {
  uint64_t seq;
  uint32_t frame;
  uint32_t kind;   // MdecEventKind
  uint32_t value;  // the word written, or the decode's output bytes
  uint32_t command;
  uint32_t input_count;
  uint32_t expected_halfwords;
  uint32_t output_size;
  uint32_t output_pos;
  uint32_t macroblocks;
  uint32_t blocks;
  uint32_t stop_reason;
  uint32_t underruns;
};
enum MdecEventKind : uint32_t {
  MDEC_EV_RESET = 1,
  MDEC_EV_CTRL_WRITE = 2,
  MDEC_EV_CMD_BEGIN = 3,
  MDEC_EV_CMD_DONE = 4,
  MDEC_EV_DECODE_DONE = 5,
  MDEC_EV_DMA_IN_START = 6,
  MDEC_EV_DMA_IN_END = 7,
  MDEC_EV_DMA_OUT_START = 8,
  MDEC_EV_DMA_OUT_END = 9,
  MDEC_EV_OUTPUT_DRAINED = 10,
  MDEC_EV_READ_UNDERFLOW = 11,
};
static_assert(sizeof(MDECTraceEvent) == 56, "an MDEC trace event is 56 bytes");

// Clears the decoder and its trace ring, checks the vector decoding forms
// against the scalar ones (aborting the process on a mismatch), and leaves
// unit quantisation tables, an all-zero IDCT table, 15-bit unsigned output.
void mdec_init(void);

// Register access behind the memory bus (word addresses).
uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);

// DMA channel 0 (input): one word, or a run of words from RAM; the bulk form
// returns how many it took (it takes none while output is waiting).
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n);
// DMA channel 1 (output): one word (0 and an underflow when none is left),
// or up to n words, returning how many were delivered.
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t* out, uint32_t n);
// 1 when channel 0 may deliver a word: no output waiting, and either no
// command waiting or parameters still missing.
int mdec_dma_write_ready(void);
// 1 while unread output exists.
int mdec_dma_read_ready(void);
// Start and end notes from the DMA controller.
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

// Movie-playback detection for the presentation code.
uint32_t mdec_get_decode_count(void);
// 1 when a colour decode ran at most n frames (plus half a frame) ago.
int mdec_recently_active(uint32_t n);
// Guest cycles since the last colour decode; -1 when none (or in the future).
int64_t mdec_color_age_cycles(void);

// Diagnostics.
void mdec_debug_get_state(MDECDebugState* out);
uint64_t mdec_debug_get_event_total(void);
// Copies the ring events with sequence numbers in [from, to) that are still
// held, at most max, and returns how many.
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MDECTraceEvent* out, uint32_t max);
void mdec_debug_clear(void);
// Appends an event to the trace ring while the debugger's records are on
// (debug/diag_records.h); commands begun and ended and decodes are recorded.
void mdec_debug_record(uint32_t kind, uint32_t value);

// State-snapshot section 15: 340 bytes plus the waiting parameter halfwords
// and the output bytes. bytes() is 0 when the section would not fit 32 bits;
// write() fills a buffer of that size; read() returns 1 when the section was
// restored and 0 when it was refused, leaving the decoder unchanged.
uint64_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t* buf);
int mdec_snapshot_read(const uint8_t* buf, uint32_t size);
// The read in two steps: check decodes and judges a section (1 when it would
// be accepted, nothing the guest sees changes; buf must stay alive until the
// commit); commit restores the latest accepted section.
int mdec_snapshot_check(const uint8_t* buf, uint32_t size);
void mdec_snapshot_commit(void);
