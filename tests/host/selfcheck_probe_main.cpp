// The kestrom program with the self-check's test hook filled, for the tests
// that show what a window does when the machine is disturbed or a user save
// state is asked for while it runs. SELFCHECK_PROBE picks what the hook does:
//   "ram":  window 1, warm pass (3), frame 3: one RAM byte the demo never
//           touches is changed, and put back before frame 4's digests;
//   "save": window 1 while recording frame 2, and window 2 in pass 2 at
//           frame 5, the frame is held (serving debug requests) until a user
//           save state is pending, so that a client's request lands there.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/psx_selfcheck.h"
#include "host/kestrom_main.h"
#include "host/savestate.h"

namespace {

constexpr uint32_t kUntouchedByte = 0x00100000;  // between the demo's image and its stack
constexpr int kPhaseRecording = 3, kPhaseResim = 5;
constexpr int kHoldPolls = 60000;  // at 1 ms each: the client's request is long in by then

void disturb_ram(uint32_t window, int phase, uint32_t pass, uint32_t idx) {
  if (window != 1 || phase != kPhaseResim || pass != 3 || (idx != 3 && idx != 4)) return;
  memory_get_ram_ptr()[kUntouchedByte] ^= 0x5A;
}

void hold_for_save(uint32_t window, int phase, uint32_t pass, uint32_t idx) {
  const bool at = (window == 1 && phase == kPhaseRecording && idx == 2) ||
                  (window == 2 && phase == kPhaseResim && pass == 2 && idx == 5);
  if (!at) return;
  std::fprintf(stderr, "selfcheck probe: win#%u holds phase %d for a save request\n", window, phase);
  std::fflush(stderr);
  for (int i = 0; i < kHoldPolls && !savestate_pending(); i++) {
    debug_server_poll();
    usleep(1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = std::getenv("SELFCHECK_PROBE");
  if (mode && std::strcmp(mode, "ram") == 0) psx_selfcheck_set_test_hook(disturb_ram);
  if (mode && std::strcmp(mode, "save") == 0) psx_selfcheck_set_test_hook(hold_for_save);
  const int status = kestrom_main(argc, argv);
  psx_soft_exit_settle();
  return status;
}
