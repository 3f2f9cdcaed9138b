#pragma once
// What the capture modules share among themselves (and with their tests).
#include <cstdint>

struct CaptureSnapshot;

// Capture is on and has become active (after game start).
int capture_is_active(void);

// The preserve writer: 1 when its thread runs (started here when needed).
int preserve_writer_start(void);
// Queues a snapshot for it and wakes it. At most kPreserveQueueCap wait: the
// oldest beyond that is dropped with the discard message, so a disk that
// refuses every write cannot grow memory without bound.
void preserve_queue_push(CaptureSnapshot* snapshot);
enum : uint32_t { kPreserveQueueCap = 8 };
// Lets the writer finish its queue, then joins it.
void preserve_writer_stop(void);

// Autocapture's job at exit, after its writer thread (if any) was joined;
// null when there is none. The caller owns it.
CaptureSnapshot* autocapture_take_job_at_exit(void);

// Tests: the writer's wait between failed attempts, and the queue length.
void preserve_set_retry_sleep(void (*sleep_ms)(uint32_t ms));
uint32_t preserve_queue_length(void);
// Tests: forgets the captured regions, the active flag and the store state.
void overlay_capture_reset_for_tests(void);
// Tests: autocapture back to its initial state (a running write is joined).
void autocapture_reset_for_tests(void);
