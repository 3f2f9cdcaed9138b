#pragma once
// The emulation thread's native call stack for the freeze dumps. The thread
// is not stopped: it is sent a real-time signal whose handler only records
// raw return addresses (backtrace() into a static buffer) and posts a
// semaphore, and runs on at once; the names are looked up afterwards on the
// dumping thread, so symbol lookup never runs while the emulation thread
// may hold the allocator's or the loader's lock.
#include "debug/freeze_dump_out.h"

// Records the calling thread as the emulation thread and installs the
// signal handler (once). Returns false when the handler cannot be installed;
// the stack members then stay empty.
bool freeze_stack_set_main_thread(void);
// True on the thread recorded above.
bool freeze_stack_on_main_thread(void);
// Writes the emulation thread's stack as a JSON array of frames
// {"depth","addr"[,"symbol","displacement"][,"module","rva"]}; "[]" when no
// thread is recorded, when called on that thread, or when the thread did not
// answer within three seconds.
void freeze_dump_main_stack_json(FreezeDumpFile* f);
