// Capture on and active for the autocapture status tests, through the capture
// tests' own set-up. Kept in a file of its own: that set-up's header and the
// diagnostics test helpers both declare read_text.
#include "tests/overlay/capture_test_util.h"

void overlay_test_capture_on(const TempDir& dir) { capture_start_fresh(dir); }
void overlay_test_capture_off(void) { capture_finish(); }
