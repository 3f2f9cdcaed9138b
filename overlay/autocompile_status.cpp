// The autocompile job's status object, as the debug server reports it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "overlay/autocompile.h"
#include "overlay/autocompile_internal.h"

namespace {

constexpr size_t kReasonRoom = 720;
constexpr size_t kTailRoom = 2048;
// Leaves space for two output bytes per character (1800 of 2048); text with many six-byte escapes
// can still fill the room and is then cut at its end.
constexpr size_t kTailShown = 900;

const char* state_name(int state) {
  switch (state) {
    case AC_RUNNING: return "running";
    case AC_DONE: return "done";
    default: return "idle";
  }
}

}  // namespace

size_t json_escape_into(char* out, size_t room, const char* text, size_t len) {
  size_t pos = 0;
  // The longest step writes six characters and snprintf's terminator, seven in all, so 8 free
  // bytes always suffice and room - pos cannot wrap below zero.
  for (size_t i = 0; i < len && room - pos >= 8; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out[pos++] = '\\';
      out[pos++] = static_cast<char>(c);
    } else if (c == '\n') {
      out[pos++] = '\\';
      out[pos++] = 'n';
    } else if (c == '\t') {
      out[pos++] = '\\';
      out[pos++] = 't';
    } else if (c == '\r') {
      continue;
    } else if (c < 0x20 || c >= 0x80) {
      pos += static_cast<size_t>(std::snprintf(out + pos, room - pos, "\\u%04x", c));
    } else {
      out[pos++] = static_cast<char>(c);
    }
  }
  out[pos] = '\0';
  return pos;
}

// Call it on the main thread: the run counters and back-off fields are read without the lock. A
// return value of size or more means the text was cut; with a size of 0 or less nothing is written
// and the length is still returned.
int autocompile_status_json(char* buffer, int size) {
  AutocompileJob& j = autocompile_job();
  const char* reason = autocompile_degraded_reason();
  char reason_text[kReasonRoom];
  json_escape_into(reason_text, sizeof reason_text, reason ? reason : "", reason ? std::strlen(reason) : 0);

  // Publication values and the tail are read under the lock, once it exists.
  char tail[kTailRoom];
  tail[0] = '\0';
  // These values are reported as they stand until the first configure.
  int last_exit = -1, ready = 0, preparing = 0;
  unsigned ok = 0, failed = 0, skipped = 0, seen = 0, highwater = 0;
  unsigned count = 0, fail = 0, retry = 0, giveup = 0;
  uint64_t total_us = 0, max_us = 0, last_us = 0;
  if (j.lock_ready) {
    std::lock_guard<std::mutex> hold(j.lock);
    const size_t shown = j.out_len < kTailShown ? j.out_len : kTailShown;
    // The newest bytes are shown, up to 900. Everything the threads change is copied in this
    // block, so the long formatting below runs without holding them up.
    json_escape_into(tail, sizeof tail, j.out + j.out_len - shown, shown);
    last_exit = j.exit_code;
    ok = j.result.ok;
    failed = j.result.failed;
    skipped = j.result.skipped;
    seen = static_cast<unsigned>(j.result_seen);
    ready = j.ready_count;
    highwater = j.ready_highwater;
    preparing = j.preparing;
    count = j.prepare_count;
    fail = j.prepare_fail;
    retry = j.prepare_retry;
    giveup = j.prepare_giveup;
    total_us = j.prepare_total_us;
    max_us = j.prepare_max_us;
    last_us = j.prepare_last_us;
  }
  const uint64_t now = autocompile_now_ms();
  // The comparison guards the unsigned subtraction: a retry time of 5000 gives 800 at 4200 and 0
  // at 6000.
  const uint64_t retry_ms = j.retry_not_before_ms > now ? j.retry_not_before_ms - now : 0;
  const int n = std::snprintf(
      buffer, size > 0 ? static_cast<size_t>(size) : 0,
      "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,"
      "\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%" PRIu64
      ",\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%" PRIu64
      ",\"shard_result_seen\":%u,\"publish_ready\":%d,\"publish_ready_highwater\":%u,"
      "\"publish_preparing\":%d,\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,"
      "\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%" PRIu64
      ",\"publish_prepare_max_us\":%" PRIu64 ",\"publish_prepare_last_us\":%" PRIu64 ",\"output_tail\":\"%s\"}",
      reason ? 1 : 0, reason_text, autocompile_configured(), state_name(j.state.load()), j.runs, j.fails,
      j.rescans, last_exit, j.consecutive_fails, retry_ms, ok, failed, skipped, j.shard_fail_total, seen, ready,
      highwater, preparing, count, fail, retry, giveup, total_us, max_us, last_us, tail);
  return n;
}
