#pragma once
// The overlay-pipeline command family: loader switches, block list and probe,
// the loader's JSON dumps, loader and autocompile status, the capture store
// and the files of modified RAM. Not for use outside debug_server/ and its
// tests.
#include <cstddef>

// Loader switches and small answers.
void cmd_overlay_rescan(int id, const char* req);
void cmd_overlay_native_on(int id, const char* req);
void cmd_overlay_native_off(int id, const char* req);
void cmd_overlay_irq_suppress_on(int id, const char* req);
void cmd_overlay_irq_ratelimit(int id, const char* req);
void cmd_overlay_irq_suppress_off(int id, const char* req);
void cmd_overlay_native_event_granularity(int id, const char* req);
void cmd_overlay_capture_dump(int id, const char* req);
void cmd_autocompile_run(int id, const char* req);

// Block list and probe of one address.
void cmd_overlay_native_block(int id, const char* req);
void cmd_overlay_cps_probe(int id, const char* req);

// The loader's JSON, wrapped.
void cmd_overlay_candidates(int id, const char* req);
void cmd_overlay_shadow_dump(int id, const char* req);
void cmd_overlay_shadow_detail(int id, const char* req);
void cmd_overlay_native_ring(int id, const char* req);

// Status.
void cmd_overlay_loader_status(int id, const char* req);
void cmd_autocompile_status(int id, const char* req);

// Modified RAM pages from a start page upward, one file per run of pages.
void cmd_overlay_dump(int id, const char* req);

// Copies text into out as the inside of a JSON string: a backslash before
// every backslash and double quote, other control characters as \u00XX.
// Copying stops once out holds stop_at characters or more, and never lets an
// escape make it longer than max_len (an escape is never split). out needs
// max_len + 1 bytes; returns the length written.
size_t debug_escape_capped(char* out, size_t max_len, size_t stop_at, const char* text);
