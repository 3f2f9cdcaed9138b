#pragma once
// Netplay: no session engine, rollback layer, input scheduler or lobby client
// is part of this program. What stands here is the configuration record
// start-up fills, and an interface that answers that no session runs and
// refuses to start one, so every caller keeps its offline path.
#include <cstdint>
#include <cstddef>

struct CPUState;

struct PsxNetplayConfig {
  int32_t enabled;
  int32_t slot;
  int32_t slots;
  int32_t launcher_player_count;
  int32_t launcher_slot_mask;
  int32_t input_player;
  int32_t delay;
  int32_t prediction;
  int32_t launcher_flag;
  int32_t force_turn;
  int32_t transport;  // 0 none, 1 ICE, 2 LAN
  int32_t mode;       // 0 delay-sync, 1 rollback
  uint32_t session_id;
  char bind[64];
  char peer[64];
};

// The 8-byte pad record a session would exchange.
struct PsxNetPad {
  uint16_t buttons;  // active low
  uint8_t sticks[4];
  uint8_t analog;
  uint8_t normalized;
};

// Working parts.
void psx_netplay_config_defaults(PsxNetplayConfig* config);
void psx_netplay_apply_env(PsxNetplayConfig* config);
void psx_netplay_normalize_pad(PsxNetPad* pad);
int psx_netplay_diag_snapshot(char* buffer, size_t capacity, uint64_t* out_a, uint64_t* out_b);
void psx_netplay_admit_wait_info(char* buffer, size_t capacity, uint64_t* out_a, uint64_t* out_b);

// The session: nothing runs, a start is refused.
int psx_netplay_start(const PsxNetplayConfig* config);  // -1
int psx_netplay_local_slot(void);                        // -1
const char* psx_netplay_transport_name(void);            // "none"
int psx_netplay_poll_admit(void);                        // 1: admitted at once
int psx_netplay_input_delay(void);                       // 2
uint32_t psx_netplay_running_liveness_timeout_ms(void);  // 1500
int psx_netplay_live_pad_buttons(uint16_t* out);         // 0xFFFF stored, 0
int psx_netplay_active(void);
// Puts the session's switch and its null-pc recovery into the core's
// execution-hook table (start-up).
void psx_netplay_register_exec_hooks(void);
int psx_netplay_is_running(void);
int psx_netplay_ice_failed(void);
void psx_netplay_diag_tick(void);
int psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_stage_local(const PsxNetPad* pad);
int psx_netplay_pad_trace_dev(int player, int fallback);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote);
int psx_netplay_peer_disconnected(uint32_t timeout_ms);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
int psx_netplay_is_host(void);
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
int psx_netplay_remote_lead(void);
int psx_netplay_catchup_budget(void);
void psx_netplay_catchup_consume_frame(void);
int psx_netplay_wait_recv(uint32_t timeout_ms);
void psx_netplay_bind_cpu(CPUState* cpu);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
int psx_netplay_is_resimulating(void);
// Puts both emulated pads into the state a session starts from.
void psx_netplay_release_pads(void);

// Rollback layer.
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);
void psx_netplay_rb_bind(CPUState* cpu);
int psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(CPUState* ctx, uint32_t pc);
void psx_netplay_rb_flush_resume(void);
int psx_netplay_rb_top_level_resume_active(void);
// 0, out_pc untouched.
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_begin_rewind(void);
void psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
void psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_poll_replay_stall(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
void psx_netplay_rb_pump(void);
int psx_netplay_rb_boot_dig0_gate(void);
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_rb_episode_target(void);
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
int psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_tip_hold_block_quiet(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
void psx_netplay_rb_finish_frame(void);
uint32_t psx_netplay_rb_confirmed_frontier(void);
uint32_t psx_netplay_rb_confirmed_remaining(void);
void psx_netplay_rb_ownership_step(void);
uint32_t psx_netplay_rb_episode_count(void);
uint32_t psx_netplay_rb_take_replay_ticks(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_snap_count(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);

// Input scheduler.
uint32_t np_sched_wire_for_sim(uint32_t tick);  // the tick unchanged
int np_sched_real_delay_enabled(void);           // 1
// Stores "stub" through stall_tag when given; 1.
int np_sched_on_remote_miss(uint32_t tick, int slot, int lead, int budget, int flags, const char** stall_tag);
const char* np_sched_admit_stall_tag(void);  // ""
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_pre_admit(uint32_t tick);
void np_sched_note_remote_hit(uint32_t tick);
void np_sched_post_admit(uint32_t tick);
void np_sched_set_admit_stall(const char* tag);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(uint32_t tick);
void np_sched_note_episode_boundary(uint32_t tick);
void psx_netplay_timesync_on_episode_boundary(uint32_t tick);
void np_sched_arm_absurd_invent_catchup(void);

// Start-button trace switches (on only when the variable is exactly "1").
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
int psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);
