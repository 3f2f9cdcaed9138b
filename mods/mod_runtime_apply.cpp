// Applying the active plan while the game runs: the main-executable writes
// once at the game's entry point (every guard compared first, so all or
// nothing) and again after a save state is loaded, and the disc writes and
// overlays on each sector as the image reader delivers it.
#include <cstdio>
#include <cstring>
#include <map>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "debug/diag_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace {

using namespace KestromV4;

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// 24 header bytes and 2,048 user bytes: the least a raw pass needs.
constexpr int kRawUserEnd = 24 + 2048;
constexpr int kRawUserStart = 24;
constexpr int kRawModeByte = 15;
constexpr int kRawSubmodeByte = 18;
constexpr uint8_t kSubmodeForm2 = 0x20;

bool is_main(const ModResolution::Write& write) { return write.target == ModPatchTarget::kMainExe; }

// Writes `bytes` at the guest address through the game's own store path and
// makes code already compiled or cached for the range be examined again.
void write_guest(uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) psx_write_byte(address + static_cast<uint32_t>(i), bytes[i]);
  dirty_ram_mark_executable_range(address & kPhysMask, static_cast<uint32_t>(bytes.size()));
}

void apply_main_write(const ModResolution::Write& write) {
  const uint32_t address = static_cast<uint32_t>(write.address);
  if (write.fields.empty()) {
    write_guest(address, write.replace);
    return;
  }
  for (const ModResolution::Write::Field& field : write.fields)
    write_guest(address + static_cast<uint32_t>(field.offset), field.bytes);
}

// Applies every main-executable write in plan order; the count applied.
size_t apply_main_writes(const ModResolution& plan) {
  size_t applied = 0;
  for (const ModResolution::Write& write : plan.writes) {
    if (!is_main(write)) continue;
    apply_main_write(write);
    ++applied;
  }
  return applied;
}

// The guest address of the first guard byte that differs, or false when
// every one matches. `patched` (may be null) holds bytes that also pass.
bool first_mismatch(const ModResolution& plan, const std::map<uint32_t, uint8_t>* patched, uint32_t* where) {
  for (const ModResolution::Write& write : plan.writes) {
    if (!is_main(write)) continue;
    for (size_t i = 0; i < write.expected.size(); ++i) {
      const uint32_t address = static_cast<uint32_t>(write.address) + static_cast<uint32_t>(i);
      const uint8_t byte = static_cast<uint8_t>(psx_read_byte(address));
      if (byte == write.expected[i]) continue;
      if (patched) {
        const auto it = patched->find(address);
        if (it != patched->end() && it->second == byte) continue;
      }
      *where = address;
      return true;
    }
  }
  return false;
}

// Guest address to the byte the plan writes there (the later write wins).
std::map<uint32_t, uint8_t> planned_bytes(const ModResolution& plan) {
  std::map<uint32_t, uint8_t> bytes;
  auto put = [&](uint32_t address, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) bytes[address + static_cast<uint32_t>(i)] = data[i];
  };
  for (const ModResolution::Write& write : plan.writes) {
    if (!is_main(write)) continue;
    const uint32_t address = static_cast<uint32_t>(write.address);
    if (write.fields.empty()) put(address, write.replace);
    for (const ModResolution::Write::Field& field : write.fields)
      put(address + static_cast<uint32_t>(field.offset), field.bytes);
  }
  return bytes;
}

// One pass over a buffer of `size` bytes holding sector lba of the target's
// byte space: the listed writes (every guard of the sector first), then the
// overlays. False when a guard failed; the buffer is then unchanged.
bool patch_pass(RuntimeMods& mods, ModPatchTarget target, const ModSectorIndex& writes,
                const ModSectorIndex& overlays, uint32_t lba, uint8_t* buffer, uint64_t size) {
  const ModResolution& plan = mods.active;
  const uint64_t pos = static_cast<uint64_t>(lba) * size;
  const uint64_t end = pos + size;
  const auto listed_writes = writes.find(lba);
  if (listed_writes != writes.end()) {
    auto inside = [&](const ModResolution::Write& write) {
      return write.target == target && write.address >= pos && write.address + write.expected.size() <= end;
    };
    for (const uint64_t index : listed_writes->second) {
      const ModResolution::Write& write = plan.writes[index];
      if (!inside(write)) continue;
      if (std::memcmp(buffer + (write.address - pos), write.expected.data(), write.expected.size()) == 0) continue;
      std::fprintf(stderr,
                   "kestrom: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                   "disabled)\n",
                   plan.fingerprint.c_str(), lba, static_cast<size_t>(write.address - pos));
      std::fflush(stderr);
      mods.disc_rejected = true;
      return false;
    }
    for (const uint64_t index : listed_writes->second) {
      const ModResolution::Write& write = plan.writes[index];
      if (!inside(write)) continue;
      uint8_t* at = buffer + (write.address - pos);
      if (write.fields.empty()) std::memcpy(at, write.replace.data(), write.replace.size());
      for (const ModResolution::Write::Field& field : write.fields)
        std::memcpy(at + field.offset, field.bytes.data(), field.bytes.size());
    }
  }
  const auto listed_overlays = overlays.find(lba);
  if (listed_overlays == overlays.end()) return true;
  for (const uint64_t index : listed_overlays->second) {
    const ModResolution::Overlay& overlay = plan.overlays[index];
    const uint64_t from = overlay.offset > pos ? overlay.offset : pos;
    const uint64_t payload_end = overlay.offset + overlay.payload.size();
    const uint64_t to = payload_end < end ? payload_end : end;
    if (from < to) std::memcpy(buffer + (from - pos), overlay.payload.data() + (from - overlay.offset), to - from);
  }
  return true;
}

// The dispatch trace hook reaches the entry step through the diagnostics'
// slot, so neither the core nor the diagnostics name the mod runtime.
struct InstallDispatchHook {
  InstallDispatchHook() { g_diag_hooks.mod_on_dispatch = mod_runtime_on_dispatch; }
} s_install_dispatch_hook;

}  // namespace

void mod_runtime_on_dispatch(uint32_t address) {
  RuntimeMods& mods = state();
  if (!mods.initialized || mods.main_exe_outcome != ModMainExeOutcome::kPending ||
      (address & kPhysMask) != mods.entry_pc)
    return;
  const ModResolution& plan = mods.active;
  uint32_t where = 0;
  if (first_mismatch(plan, nullptr, &where)) {
    std::fprintf(stderr, "kestrom: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                 plan.fingerprint.c_str(), where);
    std::fflush(stderr);
    mods.main_exe_outcome = ModMainExeOutcome::kRejected;
    return;
  }
  apply_main_writes(plan);
  mods.main_exe_outcome = ModMainExeOutcome::kApplied;
  if (!plan.writes.empty()) {
    std::printf("kestrom: applied mod plan %s\n", plan.fingerprint.c_str());
    std::fflush(stdout);
  }
}

void mod_runtime_on_savestate_loaded(void) {
  RuntimeMods& mods = state();
  if (!mods.initialized || !mods.active.ok || mods.main_exe_outcome == ModMainExeOutcome::kRejected) return;
  const ModResolution& plan = mods.active;
  if (mods.main_exe_outcome == ModMainExeOutcome::kPending) {
    // Memory that already holds the patched bytes passes as well.
    const std::map<uint32_t, uint8_t> patched = planned_bytes(plan);
    uint32_t where = 0;
    if (first_mismatch(plan, &patched, &where)) {
      std::fprintf(stderr,
                   "kestrom: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                   plan.fingerprint.c_str(), where);
      std::fflush(stderr);
      return;
    }
  }
  const size_t applied = apply_main_writes(plan);
  mods.main_exe_outcome = ModMainExeOutcome::kApplied;
  if (applied > 0) {
    std::printf("kestrom: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
    std::fflush(stdout);
  }
}

void mod_runtime_enable_disc_patches(void) { state().disc_patches_enabled = true; }

bool mod_runtime_patches_sectors(void) {
  const RuntimeMods& mods = state();
  return mods.initialized && mods.disc_patches_enabled && !mods.disc_rejected &&
         (!mods.raw_write_index.empty() || !mods.user_write_index.empty() || !mods.raw_overlay_index.empty() ||
          !mods.user_overlay_index.empty());
}

void mod_runtime_note_unapplied(void) {
  const ModResolution& plan = state().active;
  if (!state().initialized || !plan.ok || (plan.writes.empty() && plan.overlays.empty())) return;
  std::fputs("kestrom: mods: not applied: no game configuration (entry point unknown)\n", stderr);
  std::fflush(stderr);
}

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, int length) {
  RuntimeMods& mods = state();
  if (!mods.initialized || !mods.disc_patches_enabled || mods.disc_rejected || !buffer || length <= 0) return;
  const uint64_t size = static_cast<uint64_t>(length);
  if (!raw) {
    patch_pass(mods, ModPatchTarget::kDiscUser, mods.user_write_index, mods.user_overlay_index, lba, buffer, size);
    return;
  }
  if (!patch_pass(mods, ModPatchTarget::kDiscRaw, mods.raw_write_index, mods.raw_overlay_index, lba, buffer, size))
    return;
  if (length < kRawUserEnd) return;
  const bool form1 = buffer[kRawModeByte] == 2 && (buffer[kRawSubmodeByte] & kSubmodeForm2) == 0;
  if (form1)
    patch_pass(mods, ModPatchTarget::kDiscUser, mods.user_write_index, mods.user_overlay_index, lba,
               buffer + kRawUserStart, kModUserSectorBytes);
}
