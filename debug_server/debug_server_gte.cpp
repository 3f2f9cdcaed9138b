// GTE commands: the coprocessor's registers as the CPU state record holds
// them, and the GTE module's four diagnostic listings (perspective-transform
// ring, INTPL ring, register-latch ring, per-frame statistics), whose writers
// keep nothing: the listings answer zero totals and empty lists, framed as a
// listing with entries would be.
#include <cstdlib>

#include "core/cpu_state.h"
#include "debug/debug_server.h"
#include "debug_server/debug_server_gte.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "devices/gte_hooks.h"

namespace {

constexpr size_t kStateText = 2048;

// The listing text and the answer around it, each in a buffer of its own.
struct Listing {
  char* text;
  char* answer;
  size_t text_cap, answer_cap;
};
// 1 with both buffers; else answers "oom", frees what it had and returns 0.
int listing_open(int id, Listing* l, size_t text_cap, size_t answer_cap) {
  *l = Listing{(char*)malloc(text_cap), (char*)malloc(answer_cap), text_cap, answer_cap};
  if (!l->text || !l->answer) {
    free(l->text);
    free(l->answer);
    debug_send_error(id, "oom");
    return 0;
  }
  l->text[0] = 0;
  return 1;
}
// Sends the answer and frees both buffers.
void listing_send(Listing* l) {
  debug_server_send_line(l->answer);
  free(l->text);
  free(l->answer);
}

void add_regs(DebugText* t, const uint32_t* regs) {
  for (int i = 0; i < 32; i++) t->add("%s\"0x%08X\"", i ? "," : "", regs[i]);
}

}  // namespace

void handle_gte_state(int id, const char*) {
  const CPUState* cpu = debug_cpu_ptr;
  if (!cpu) return debug_send_error(id, "no cpu");
  char buf[kStateText];
  buf[0] = 0;
  DebugText t{buf, sizeof buf, 0};
  t.add("{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, (unsigned long long)gte_get_exec_count());
  add_regs(&t, cpu->gte_ctrl);
  t.add("],\"gte_data\":[");
  add_regs(&t, cpu->gte_data);
  t.add("]}");
  debug_server_send_line(buf);
}

void handle_gte_ring_dump(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 64), 1, 512);
  const int newest = json_get_int(req, "newest", 1);
  (void)json_get_int(req, "frame", -1);  // read; the ring keeps no frames to select
  const size_t text_cap = (size_t)count * 720 + 256, answer_cap = (size_t)count * 720 + 512;
  Listing l;
  if (!listing_open(id, &l, text_cap, answer_cap)) return;
  const int emitted = gte_rtp_ring_dump_json(l.text, (int)text_cap, count, newest);
  snprintf(l.answer, answer_cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
           (unsigned long long)gte_rtp_ring_total(), emitted, l.text);
  listing_send(&l);
}

void handle_gte_intpl_dump(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 64), 1, 512);
  const int newest = json_get_int(req, "newest", 1);
  (void)json_get_int(req, "frame", -1);  // read; the ring keeps no frames to select
  int offset = json_get_int(req, "offset", 0);
  if (offset < 0) offset = 0;
  const size_t text_cap = (size_t)count * 420 + 256, answer_cap = (size_t)count * 420 + 512;
  Listing l;
  if (!listing_open(id, &l, text_cap, answer_cap)) return;
  const int emitted = gte_intpl_ring_dump_json(l.text, (int)text_cap, count, newest);
  snprintf(l.answer, answer_cap,
           "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
           (unsigned long long)gte_intpl_ring_total(), emitted, offset, l.text);
  listing_send(&l);
}

void handle_gte_latch_dump(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 64), 1, 256);
  const size_t text_cap = (size_t)count * 720 + 256, answer_cap = (size_t)count * 720 + 384;
  Listing l;
  if (!listing_open(id, &l, text_cap, answer_cap)) return;
  const int emitted = gte_latch_dump_json(l.text, (int)text_cap, count);
  snprintf(l.answer, answer_cap, "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
           (unsigned long long)gte_latch_total(), emitted, l.text);
  listing_send(&l);
}

void handle_gte_frame_stats(int id, const char* req) {
  const int frames = trace_clamp(json_get_int(req, "frames", 120), 1, 512);
  const size_t text_cap = (size_t)frames * 96 + 256, answer_cap = (size_t)frames * 96 + 384;
  Listing l;
  if (!listing_open(id, &l, text_cap, answer_cap)) return;
  const int emitted = gte_fstat_dump_json(l.text, (int)text_cap, frames);
  snprintf(l.answer, answer_cap, "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, l.text);
  listing_send(&l);
}
