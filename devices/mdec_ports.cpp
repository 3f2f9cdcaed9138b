// The MDEC's registers and DMA word paths: command words, their parameter
// halfwords, the control and status words, and output read-out. Commands run
// as soon as their last parameter arrives.
#include <bit>
#include <cstring>

#include "devices/mdec_decode.h"
#include "devices/mdec_state.h"

MdecRecord mdec;
uint32_t g_mdec_decode_count;
uint64_t mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;

namespace {


inline bool waiting_for_parameters() { return mdec.busy && mdec.input_count < mdec.expected_halfwords; }
inline bool output_waiting() { return mdec.output_pos < mdec.output_size; }

void go_idle() {
  mdec.busy = 0;
  mdec.expected_halfwords = 0;
  mdec.input_count = 0;
}

void empty_output() {
  mdec.output_size = 0;
  mdec.output_pos = 0;
}

void start_command(uint32_t w) {
  mdec.command = w;
  mdec.current_block = MDEC_CURRENT_BLOCK_IDLE;
  mdec.busy = 1;
  mdec.input_count = 0;
  mdec.output_bit15 = (uint8_t)(w >> 25 & 1);
  mdec.output_signed = (uint8_t)(w >> 26 & 1);
  mdec.output_depth = (uint8_t)(w >> 27 & 3);
  mdec.expected_halfwords = mdec_command_halfwords(w);
  mdec_debug_record(MDEC_EV_CMD_BEGIN, w);
  if (mdec.expected_halfwords == 0 || !mdec_grow_input(mdec.expected_halfwords)) go_idle();
}

void write_data(uint32_t w) {
  if (!waiting_for_parameters()) {
    start_command(w);
    return;
  }
  mdec.input[mdec.input_count++] = (uint16_t)w;
  if (mdec.input_count < mdec.expected_halfwords) mdec.input[mdec.input_count++] = (uint16_t)(w >> 16);
  if (mdec.input_count == mdec.expected_halfwords) mdec_execute_command();
}

// The parameter halfwords as a little-endian byte stream.
inline uint8_t parameter_byte(uint32_t i) { return (uint8_t)(mdec.input[i >> 1] >> (8 * (i & 1))); }

void set_quant_tables() {
  for (uint32_t i = 0; i < 64; ++i) mdec.luma_quant[i] = parameter_byte(i);
  for (uint32_t i = 0; i < 64; ++i)
    mdec.chroma_quant[i] = (mdec.command & 1) ? parameter_byte(64 + i) : mdec.luma_quant[i];
}

// The table arrives row by row and is kept transposed, divided by 8.
void set_idct_table() {
  for (uint32_t i = 0; i < 64; ++i) mdec.idct_table[(i % 8) * 8 + i / 8] = (int16_t)((int16_t)mdec.input[i] >> 3);
}

uint32_t status_word() {
  const bool o = output_waiting();
  const bool b = mdec.busy;
  const bool f = b && mdec.input_count >= mdec.expected_halfwords;
  uint32_t s = waiting_for_parameters() ? ((mdec.expected_halfwords - mdec.input_count + 1) >> 1) - 1 : 0xFFFF;
  s |= (uint32_t)(mdec.current_block & 7) << 16;
  s |= (uint32_t)(mdec.output_bit15 & 1) << 23;
  s |= (uint32_t)(mdec.output_signed & 1) << 24;
  s |= (uint32_t)(mdec.output_depth & 3) << 25;
  if (mdec.enable_dma_out && o) s |= 1u << 27;
  if (mdec.enable_dma_in && !o && !f) s |= 1u << 28;
  if (b) s |= 1u << 29;
  if (o || f) s |= 1u << 30;
  if (!o) s |= 1u << 31;
  return s;
}

}  // namespace

void mdec_execute_command(void) {
  switch (mdec.command >> 29) {
    case MDEC_OP_DECODE:
      execute_decode();
      mdec_debug_record(MDEC_EV_DECODE_DONE, mdec.output_size);
      break;
    case MDEC_OP_SET_QUANT: set_quant_tables(); break;
    case MDEC_OP_SET_IDCT: set_idct_table(); break;
    default: break;
  }
  go_idle();
  mdec_debug_record(MDEC_EV_CMD_DONE, mdec.command);
}

void mdec_reset_record(void) {
  const MdecRecord kept = mdec;
  mdec = MdecRecord{};
  mdec.input = kept.input;
  mdec.input_capacity = kept.input_capacity;
  mdec.output = kept.output;
  mdec.output_capacity = kept.output_capacity;
  std::memcpy(mdec.luma_quant, kept.luma_quant, sizeof mdec.luma_quant);
  std::memcpy(mdec.chroma_quant, kept.chroma_quant, sizeof mdec.chroma_quant);
  std::memcpy(mdec.idct_table, kept.idct_table, sizeof mdec.idct_table);
  mdec.output_depth = MDEC_DEPTH_15BIT;
  mdec.current_block = MDEC_CURRENT_BLOCK_IDLE;
}

void mdec_init(void) {
  mdec_reset_record();
  mdec_trace_seq = 0;
  mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
  mdec_self_check();
  // The guest loads its own tables; until then the IDCT table gives black.
  std::memset(mdec.luma_quant, 1, sizeof mdec.luma_quant);
  std::memset(mdec.chroma_quant, 1, sizeof mdec.chroma_quant);
  std::memset(mdec.idct_table, 0, sizeof mdec.idct_table);
  mdec.output_depth = MDEC_DEPTH_15BIT;
  mdec.output_signed = 0;
  mdec.output_bit15 = 0;
  mdec.current_block = MDEC_CURRENT_BLOCK_IDLE;
}

void mdec_write(uint32_t addr, uint32_t value) {
  if ((addr & 7) == 0) {
    write_data(value);
    return;
  }
  if (value & 0x80000000u) mdec_reset_record();
  mdec.enable_dma_in = (uint8_t)(value >> 30 & 1);
  mdec.enable_dma_out = (uint8_t)(value >> 29 & 1);
}

uint32_t mdec_read(uint32_t addr) {
  if ((addr & 7) == 0) return mdec_dma_read_word();
  mdec.last_status = status_word();
  return mdec.last_status;
}

void mdec_dma_write_word(uint32_t word) { write_data(word); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n) {
  static_assert(std::endian::native == std::endian::little, "parameter words are copied as halfword pairs");
  uint32_t taken = 0;
  while (taken < n && !output_waiting()) {
    if (!waiting_for_parameters()) {
      write_data(words[taken++]);
      continue;
    }
    const uint32_t missing = mdec.expected_halfwords - mdec.input_count;
    uint32_t run = (missing + 1) >> 1;
    if (run > n - taken) run = n - taken;
    // An odd count leaves the high half of the last word unused.
    const uint32_t halves = 2 * run < missing ? 2 * run : missing;
    std::memcpy(mdec.input + mdec.input_count, words + taken, (size_t)halves * 2);
    mdec.input_count += halves;
    taken += run;
    if (mdec.input_count == mdec.expected_halfwords) mdec_execute_command();
  }
  return taken;
}

uint32_t mdec_dma_read_word(void) {
  mdec.dma_out_words++;
  if (!output_waiting()) {
    mdec.dma_read_underflows++;
    empty_output();
    return 0;
  }
  const uint32_t left = mdec.output_size - mdec.output_pos;
  const uint32_t bytes = left < 4 ? left : 4;
  const uint8_t* p = mdec.output + mdec.output_pos;
  uint32_t word = 0;
  for (uint32_t i = 0; i < bytes; ++i) word |= (uint32_t)p[i] << (8 * i);
  mdec.output_pos += bytes;
  if (mdec.output_pos == mdec.output_size) empty_output();
  return word;
}

uint32_t mdec_dma_read_words(uint32_t* out, uint32_t n) {
  uint32_t i = 0;
  if (!out) return 0;
  while (i < n && output_waiting()) out[i++] = mdec_dma_read_word();
  return i;
}

int mdec_dma_write_ready(void) {
  if (output_waiting()) return 0;
  if (!mdec.busy) return 1;
  return mdec.input_count < mdec.expected_halfwords;
}

int mdec_dma_read_ready(void) { return output_waiting(); }
