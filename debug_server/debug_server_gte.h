#pragma once
// The GTE commands. Not for use outside debug_server/.

void handle_gte_state(int id, const char* req);
void handle_gte_ring_dump(int id, const char* req);
void handle_gte_intpl_dump(int id, const char* req);
void handle_gte_latch_dump(int id, const char* req);
void handle_gte_frame_stats(int id, const char* req);
