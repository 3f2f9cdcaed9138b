#pragma once
// The state-snapshot container: the one byte format the whole machine is
// written in and read back from (save-state slots, the self-check's in-memory
// images, the boot capture). A header, then sixteen section records, each
// stored or zlib-compressed.
#include <cstddef>
#include <cstdint>

struct CPUState;

struct BootStateHeader {
  uint32_t magic;  // "BXSP"
  uint32_t version;
  uint32_t bios_checksum;
  uint32_t entry_pc;
  uint32_t codegen_hash;
  uint32_t abi_tag;
  uint32_t codegen_version;
  uint32_t section_count;
  uint32_t reserved;
};
static_assert(sizeof(BootStateHeader) == 36, "the header is nine words");

inline constexpr uint32_t kBootStateMagic = 0x50535842u;
inline constexpr uint32_t kBootStateVersion = 5;
inline constexpr uint32_t kBootStateCodegenHash = 0xA4319B6Fu;
inline constexpr uint32_t kBootStateAbiTag = 21;
inline constexpr uint32_t kBootStateCodegenVersion = 10;
inline constexpr uint32_t kBootStateSections = 16;
inline constexpr size_t kBootStateMaxBytes = 0x4000000;  // 64 MiB

// 1 when the whole image was written to path (through a temporary file that
// replaces path only when complete); 0 otherwise, leaving an older file alone,
// with the file and the cause of a failed write in reason (when given).
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path,
                    char* reason = nullptr, size_t reason_capacity = 0);
// Heap images the caller frees with free(): compressed, and raw.
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                           size_t* out_len);
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                               size_t* out_len);
// 1 when the header matches; the reasons of a mismatch go to reason.
int boot_state_check_buffer(const uint8_t* image, size_t len, uint32_t bios_checksum, uint32_t entry_pc, char* reason,
                            size_t reason_cap);
// Why the machine may not resume at pc, or nullptr when it may.
typedef const char* (*BootStateResumeRule)(uint32_t pc);
// 1 when every section was applied and all required ones were present. The
// whole image is decoded and every section checked by its owner before any
// is committed, so a refused image changes nothing; resume_rule (when given)
// judges the CPU record's pc with those checks. A refusal's reason goes to
// why (when given).
int boot_state_load_buffer(const uint8_t* image, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu, BootStateResumeRule resume_rule, char* why, size_t why_capacity);
int boot_state_load_buffer(const uint8_t* image, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu);
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
                    BootStateResumeRule resume_rule = nullptr, char* why = nullptr, size_t why_capacity = 0);

uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(const CPUState* cpu);
