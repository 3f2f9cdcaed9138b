// game.toml into a GameConfig: a complete example, the executable layout
// rules, defaults and the path helpers.
#include <gtest/gtest.h>

#include "config/config_loader.h"
#include "tests/config/config_test_util.h"
#include "tests/support/elf32.h"

namespace {

namespace fs = std::filesystem;
using namespace KestromV4;
using config_test::ExeSpec;
using config_test::make_exe;
using config_test::Project;
using U32s = std::vector<uint32_t>;

// Closing each hand-written game.toml with this table leaves [recompiler] open, so a line appended
// after it, such as out_stem or hot_funcs, becomes a key of that table until another header
// follows.
const std::string kRec = "[recompiler]\nseeds = \"seeds.txt\"\n";

// The example is copied into config/ below the marked root, so the folder of game.toml and the
// project root differ. A relative path resolved against the wrong one of the two then fails its
// comparison.
TEST(GameConfig, CompleteExampleLoadsEveryMember) {
  Project project;
  const std::string path = project.write("config/game.toml", config_test::read_text(kestrom_source_path("tests/config/data/complete_game.toml")));
  const fs::path root = project.root();
  // Capture surrounds just the load, and the captured text is compared as a whole, so a second
  // warning fails the test as surely as a missing one.
  testing::internal::CaptureStderr();
  const GameConfig c = load_game_config(path);
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ("kestrom: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n",
            warnings);

  EXPECT_EQ(fs::path(path), c.config_path);
  EXPECT_EQ(root, c.project_root);  // the marker is one level above game.toml
  EXPECT_EQ("Quorvath Example", c.name);
  EXPECT_EQ("SLUS-99999", c.id);
  EXPECT_EQ("NTSC-U", c.region);
  EXPECT_EQ(2, c.players);
  EXPECT_EQ(root / "bin/QTRX_318.06", c.exe_path);
  EXPECT_EQ(0x80010000u, c.load_address);
  EXPECT_EQ(0x80010100u, c.entry_pc);
  // 0x1A001 is deliberately not a multiple of 0x1000: the same length taken from an executable's
  // header becomes 0x1B000 in ExeHeaderFillsMissingLayout, so rounding belongs to the detected
  // size alone.
  EXPECT_EQ(0x1A001u, c.text_size);  // written values are not rounded
  EXPECT_EQ(0x801FFF00u, c.stack_base);
  // Joining an absolute path to the root with the filesystem library's slash operator yields the
  // absolute path alone, which is why the second disc has no root in front of it while the first
  // does.
  EXPECT_EQ((std::vector<fs::path>{root / "disc/game.cue", "/abs/other.chd"}), c.discs);
  EXPECT_EQ((std::vector<std::string>{"SLUS_999.99", "SLUS_999.98"}), c.disc_serials);
  EXPECT_TRUE(c.has_disc_crc);
  EXPECT_EQ(0xDEADBEEFu, c.disc_crc);
  EXPECT_EQ("abcdef0123", c.disc_sha1);

  EXPECT_TRUE(c.netplay_expect.require_cue);
  EXPECT_EQ(2, c.netplay_expect.required_tracks);
  EXPECT_TRUE(c.netplay_expect.has_required_leadout);
  EXPECT_EQ(1u, c.netplay_expect.required_leadout_lba);
  EXPECT_EQ("abc123", c.netplay_expect.required_disc_fp);
  EXPECT_EQ((std::vector<std::string>{"def456", "aaa"}), c.required_disc_fps);
  EXPECT_EQ("vertical_split", c.local_viewport);
  EXPECT_EQ("adaptive", c.local_viewport_aspect);

  EXPECT_EQ(root / "seeds/seeds.txt", c.seeds);
  EXPECT_EQ(root / "bios/thunks.toml", c.bios_thunks);
  EXPECT_EQ(fs::path("/etc/openbios.toml"), c.bios_config);
  EXPECT_EQ(root / "out/gen", c.out_dir);
  // A false here differs from the default that MinimalFileTakesEveryDefault expects, so a loader
  // that skipped the key would be noticed. The same holds for native_wide, ws_offer, openbios,
  // bios_hle and hle_scheduler below.
  EXPECT_FALSE(c.strict);
  EXPECT_EQ("reachable", c.discovery);
  EXPECT_EQ("QTRX_318.06", c.out_stem);
  // ASSERT rather than EXPECT, because the lines below index the vector: with too few entries the
  // test has to stop here instead of reading past the end. The other size checks before indexing
  // do the same.
  ASSERT_EQ(2u, c.patches.size());
  EXPECT_EQ("skip-check", c.patches[0].id);
  EXPECT_EQ(0x80012340u, c.patches[0].address);
  EXPECT_EQ(0x10400003u, c.patches[0].expected);
  // Zero is a real replacement, not a sign of a missing key: on MIPS the all-zero word is the
  // no-operation instruction, as the patch's note says.
  EXPECT_EQ(0u, c.patches[0].replacement);
  EXPECT_EQ("nop the branch", c.patches[0].note);
  EXPECT_EQ("second", c.patches[1].id);
  EXPECT_EQ(0x00012350u, c.patches[1].address);  // kept as written
  EXPECT_EQ(0x24020001u, c.patches[1].expected);
  EXPECT_EQ(0x24020000u, c.patches[1].replacement);
  EXPECT_EQ("", c.patches[1].note);

  EXPECT_EQ((U32s{0x80040000u, 0x80040100u}), c.data_shard_funcs);
  // The higher address stands first, so a loader that sorted its address lists would fail here.
  EXPECT_EQ((U32s{0x80020010u, 0x80020000u}), c.mod_function_entry_funcs);
  EXPECT_EQ((U32s{0x80030000u, 0x80030100u}), c.hot_funcs);
  EXPECT_TRUE(c.load_charge_batch);
  EXPECT_EQ(c.hot_funcs, c.load_charge_batch_funcs);  // empty list copies hot_funcs
  EXPECT_EQ(0x80050000u, c.vsync_query_func);
  EXPECT_EQ(0x80060000u, c.vsync_query_counter_addr);
  EXPECT_EQ(0x80060004u, c.vsync_query_gpustat_ptr_addr);
  EXPECT_EQ(0x80060008u, c.vsync_query_timer1_ptr_addr);
  EXPECT_EQ(0x8006000Cu, c.vsync_query_timer1_cache_addr);
  EXPECT_EQ((U32s{0x80050010u, 0x80050020u}), c.event_horizon_sites);
  EXPECT_EQ((U32s{0x80050030u}), c.event_horizon_extra_sites);
  EXPECT_TRUE(c.event_horizon_any);

  EXPECT_EQ((U32s{0x80070000u, 0x80070100u}), c.sprite_tag_funcs);
  EXPECT_EQ(0x800F0000u, c.sprite_anchor_addr);
  EXPECT_TRUE(c.hud_sprt_squash);
  EXPECT_TRUE(c.auto_ui_squash);
  EXPECT_TRUE(c.full_2d);
  EXPECT_TRUE(c.gte_game_mode);
  EXPECT_TRUE(c.precise_nclip);
  EXPECT_EQ(0x800F1000u, c.gameplay_state_addr);
  EXPECT_EQ((U32s{1, 3}), c.gameplay_state_values);
  EXPECT_FALSE(c.native_wide);
  EXPECT_TRUE(c.nw_hud_corners);
  EXPECT_EQ(0x100u, c.nw_left_hud_packet_lo);
  EXPECT_EQ(0x200u, c.nw_left_hud_packet_hi);
  EXPECT_TRUE(c.nw_backdrop);
  EXPECT_TRUE(c.clear_reveal);
  EXPECT_TRUE(c.nw_flat_backdrop);
  EXPECT_TRUE(c.nw_phase_backdrop);
  EXPECT_TRUE(c.nw_textured_edges);
  EXPECT_EQ(150, c.nw_textured_edge_scale);
  EXPECT_TRUE(c.nw_full_mirror);
  ASSERT_EQ(2u, c.signed_x_bounds.size());
  EXPECT_EQ(0x80080000u, c.signed_x_bounds[0].address);
  EXPECT_EQ(0x3C0100A0u, c.signed_x_bounds[0].expected);
  EXPECT_EQ(0x80080010u, c.signed_x_bounds[1].address);
  EXPECT_EQ(0x3C02FF60u, c.signed_x_bounds[1].expected);
  EXPECT_FALSE(c.ws_offer);
  EXPECT_TRUE(c.offer_ultrawide);
  EXPECT_TRUE(c.adaptive_view);
  EXPECT_TRUE(c.offer_vulkan);

  EXPECT_EQ((U32s{0x80090000u}), c.cull_bias_sites);
  EXPECT_EQ((U32s{0x80090004u}), c.cull_range_sites);
  EXPECT_EQ((U32s{0x80090008u}), c.cull_a1_sites);
  EXPECT_EQ((U32s{0x8009000Cu}), c.cull_screen_x_sites);
  EXPECT_EQ((U32s{0x80090010u}), c.cull_slti_sites);
  EXPECT_EQ((U32s{0x80090014u}), c.cull_slti_lower_sites);
  EXPECT_EQ((U32s{0x80090018u}), c.cull_bltz_sites);
  EXPECT_EQ((U32s{0x8009001Cu}), c.cull_negsub_sites);
  EXPECT_EQ((U32s{0x80090020u}), c.cull_vxrange_sites);
  EXPECT_EQ((U32s{0x80090024u}), c.cull_depth_sites);
  EXPECT_EQ((U32s{0x80090028u}), c.cull_plane_nx_sites);
  EXPECT_EQ((U32s{0x8009002Cu}), c.cull_xclip_load_sites);
  EXPECT_EQ((U32s{0x80090030u}), c.cull_nclip_keep_sites);
  EXPECT_EQ((U32s{0x80090034u}), c.cull_nclip_exact_sites);
  EXPECT_EQ((U32s{0x80090038u, 0x8009003Cu}), c.cull_branch_keep_sites);
  EXPECT_EQ(16u, c.cull_guard_pixels);
  EXPECT_EQ(256u, c.cull_activation_guard_pixels);
  EXPECT_EQ((U32s{0x180}), c.screen_w_imms);
  // Compare with the defaults 224 and 241 in the minimal test: an empty list is a written value
  // and must not be taken for an absent key.
  EXPECT_EQ(U32s{}, c.screen_h_imms);  // an empty array replaces the default
  EXPECT_TRUE(c.auto_screen_x);
  EXPECT_TRUE(c.auto_backdrop);
  ASSERT_EQ(2u, c.cull_keep.size());
  EXPECT_EQ(0x800A0000u, c.cull_keep[0].address);
  EXPECT_EQ(0x0082102Au, c.cull_keep[0].expected);
  EXPECT_EQ(1u, c.cull_keep[0].result);
  EXPECT_EQ(0x800A0008u, c.cull_keep[1].address);
  EXPECT_EQ(0x2C820010u, c.cull_keep[1].expected);
  EXPECT_EQ(0u, c.cull_keep[1].result);
  ASSERT_EQ(1u, c.cull_angle.size());
  EXPECT_EQ(0x800A0100u, c.cull_angle[0].address);
  EXPECT_EQ(0x24020200u, c.cull_angle[0].expected);

  const WidescreenAspectCone& cone = c.aspect_cone;
  EXPECT_EQ(0x800B0000u, cone.forward_addr);
  EXPECT_EQ(12u, cone.object_type_offset);
  EXPECT_EQ(4u, cone.object_reg);
  EXPECT_EQ(5u, cone.x_reg);
  EXPECT_EQ(6u, cone.z_reg);
  EXPECT_EQ(7u, cone.y_reg);
  EXPECT_EQ(8u, cone.hysteresis_pixels);
  EXPECT_EQ(2u, cone.queue_reserve);
  // The three per-queue arrays are copied into vectors so that one comparison covers both the
  // length and every element. Index i means the same queue in all three: the first has its count
  // at 0x800B0010, capacity 16 and type mask 1.
  EXPECT_EQ((U32s{0x800B0010u, 0x800B0012u, 0x800B0014u}),
            U32s(std::begin(cone.queue_count_addrs), std::end(cone.queue_count_addrs)));
  EXPECT_EQ((U32s{16, 32, 64}), U32s(std::begin(cone.queue_capacities), std::end(cone.queue_capacities)));
  EXPECT_EQ((U32s{1, 2, 0xC}), U32s(std::begin(cone.queue_type_masks), std::end(cone.queue_type_masks)));
  ASSERT_EQ(2u, cone.sites.size());
  const WidescreenAspectConeSite& s0 = cone.sites[0];
  EXPECT_EQ(0x800B1000u, s0.address);
  EXPECT_EQ(0x28820180u, s0.expected);
  // The low 16 bits of an SLTI word are its immediate: 0x28820180 ends in 0x0180, which is 384.
  // The second site's word is the register form SLT and has no immediate, so its 700 cannot be
  // derived this way.
  EXPECT_EQ(384u, s0.cosine_threshold);  // the SLTI's immediate
  EXPECT_EQ(4u, s0.object_reg);          // the cone's registers
  EXPECT_EQ(5u, s0.x_reg);
  EXPECT_EQ(6u, s0.z_reg);
  EXPECT_EQ(7u, s0.y_reg);
  EXPECT_TRUE(s0.queue_guard);
  const WidescreenAspectConeSite& s1 = cone.sites[1];
  EXPECT_EQ(0x800B1008u, s1.address);
  EXPECT_EQ(0x0085102Au, s1.expected);
  EXPECT_EQ(700u, s1.cosine_threshold);
  EXPECT_EQ(4u, s1.object_reg);
  // Registers are inherited one by one: this site has 9 where the cone has 5, yet keeps the cone's
  // 4, 6 and 7 for the object, z and y.
  EXPECT_EQ(9u, s1.x_reg);
  EXPECT_EQ(6u, s1.z_reg);
  EXPECT_EQ(7u, s1.y_reg);
  EXPECT_FALSE(s1.queue_guard);

  EXPECT_EQ(0x800C0000u, c.bg2d_count_site);
  EXPECT_EQ(0x800C0004u, c.bg2d_startcol_site);
  EXPECT_EQ(0x800C0008u, c.bg2d_startx_site);
  EXPECT_EQ(0x800C000Cu, c.bg2d_stream_left_site);
  EXPECT_EQ(0x800C0010u, c.bg2d_stream_right_site);
  EXPECT_EQ(0x800C0014u, c.bg2d_bufbase_site);
  EXPECT_EQ(0x800C0018u, c.bg2d_cap_site);
  EXPECT_EQ(0x800C0100u, c.bg2d_layer_base);
  EXPECT_EQ(0x800C0200u, c.bg2d_ring_base);
  EXPECT_EQ(0x800C0300u, c.bg2d_map_size_addr);
  EXPECT_EQ(0x800C0400u, c.bg2d_layer_stride_addr);
  EXPECT_EQ(128u, c.bg2d_ring_cols);
  EXPECT_EQ(4u, c.bg2d_layer_count);
  EXPECT_EQ(96u, c.bg2d_layer_struct_stride);
  EXPECT_EQ(2000u, c.bg2d_packet_cap);
  EXPECT_EQ(0x800C1000u, c.bg2d_init_func);
  EXPECT_EQ((U32s{0x800D0000u, 0x800D0004u}), c.backdrop_x_sites);
  EXPECT_EQ((U32s{0x800D1000u}), c.backdrop_unsquash_funcs);
  EXPECT_EQ((U32s{0x800E0000u, 0x800E0008u}), c.dome_call_sites);

  const RuntimeConfig& r = c.runtime;
  EXPECT_EQ("es", r.language);  // [runtime] language overwrites [localization]
  ASSERT_EQ(2u, r.languages.size());
  EXPECT_EQ("en", r.languages[0].code);
  EXPECT_EQ("English", r.languages[0].label);
  EXPECT_EQ("ja", r.languages[1].code);
  EXPECT_EQ("ja", r.languages[1].label);
  // A has_ flag tells a key that was written from a member that merely holds its default. Both
  // must be checked, since the value alone cannot show the difference; offer_turbo_loads, for
  // instance, is false with its flag set.
  EXPECT_TRUE(r.has_debug_port);
  EXPECT_EQ(4370, r.debug_port);
  EXPECT_TRUE(r.has_window_title);
  EXPECT_EQ("Quorvath", r.window_title);
  EXPECT_TRUE(r.has_controller);
  EXPECT_EQ("dualshock", r.controller);
  EXPECT_TRUE(r.has_memcard_dir);
  EXPECT_EQ(root / "cards", r.memcard_dir);
  EXPECT_TRUE(r.has_disc_speed);
  EXPECT_EQ("2x", r.disc_speed);
  EXPECT_TRUE(r.has_instant_max_per_frame);
  EXPECT_EQ(64u, r.instant_max_per_frame);
  ASSERT_EQ(3u, r.warm_cd_routes.size());  // the deprecated table first
  EXPECT_EQ(100, r.warm_cd_routes[0].arm_lba);
  EXPECT_EQ((std::vector<int32_t>{200, 201}), r.warm_cd_routes[0].lbas);
  EXPECT_EQ(32, r.warm_cd_routes[0].instant_max_per_frame);
  EXPECT_EQ(100, r.warm_cd_routes[1].arm_lba);  // same arm, other first LBA: accepted
  EXPECT_EQ((std::vector<int32_t>{300}), r.warm_cd_routes[1].lbas);
  EXPECT_EQ(8, r.warm_cd_routes[1].instant_max_per_frame);
  // 2147483647 is the largest value an int32_t holds, so this route checks the top of the range
  // for the arm and, together with 0, both ends for the LBA list.
  EXPECT_EQ(2147483647, r.warm_cd_routes[2].arm_lba);
  EXPECT_EQ((std::vector<int32_t>{0, 2147483647}), r.warm_cd_routes[2].lbas);
  EXPECT_TRUE(r.fast_boot);
  EXPECT_FALSE(r.openbios);
  EXPECT_FALSE(r.bios_hle);
  EXPECT_TRUE(r.bios_hle_keep_intro);
  EXPECT_FALSE(r.hle_scheduler);
  EXPECT_TRUE(r.overlay_cache);
  EXPECT_TRUE(r.overlay_capture_history);
  // Unlike memcard_dir, this stays the text itself, neither joined to the root nor normalised.
  // "..x" and "..." are ordinary names that only resemble the parent folder "..", so a check for
  // parent steps must compare whole path components.
  EXPECT_EQ("captures/..x/./...", r.overlay_capture_persist_dir);
  EXPECT_TRUE(r.has_turbo_loads);
  EXPECT_TRUE(r.turbo_loads);
  EXPECT_TRUE(r.has_offer_turbo_loads);
  EXPECT_FALSE(r.offer_turbo_loads);
  EXPECT_TRUE(r.turbo_audio_sink);
  EXPECT_TRUE(r.idle_skip);
  EXPECT_TRUE(r.has_overlay_autocompile_cmd);
  EXPECT_EQ("python3 compile.py", r.overlay_autocompile_cmd);
  EXPECT_FALSE(r.has_overlay_autocompile_cmd_tcc);  // empty text sets no flag
  EXPECT_EQ("gcc", r.overlay_backend);
  EXPECT_TRUE(r.has_overlay_region_floor);
  EXPECT_EQ(0x80010000u, r.overlay_region_floor);
  EXPECT_EQ((U32s{0x80100000u, 0x80100100u}), r.overlay_native_block);
  EXPECT_TRUE(r.has_zindle_timing);
  EXPECT_EQ("medium", r.zindle_mode);
  EXPECT_EQ(3, r.zindle_extra_early);
  EXPECT_EQ(60, r.zindle_extra_late);
  EXPECT_EQ(4, r.supersampling);
  EXPECT_EQ(7680, r.window_width);
  EXPECT_FALSE(r.antialiasing);
  EXPECT_EQ(1, r.texture_filtering);
  EXPECT_EQ(3, r.fmv_filter);
  EXPECT_EQ(2, r.renderer);
  EXPECT_TRUE(r.offer_vulkan);
  EXPECT_TRUE(r.geometry_correction);
  EXPECT_TRUE(r.perspective_texturing);
  EXPECT_TRUE(r.pgxp_cpu_mode);
  EXPECT_DOUBLE_EQ(1.25, r.pgxp_tolerance);
  EXPECT_EQ(3, r.crt_filter);
  EXPECT_TRUE(r.scanlines);
  EXPECT_DOUBLE_EQ(1.0, r.scanline_strength);  // clamped
  EXPECT_TRUE(r.auto_skip_fmv);
  EXPECT_FALSE(r.offer_skip_fmv);
  EXPECT_EQ(2u, r.fmv_skip_total_table);
  EXPECT_EQ(7u, r.fmv_skip_movie_id);
  EXPECT_EQ(9u, r.fmv_skip_end_total);
  EXPECT_TRUE(r.fmv_skip_no_xa);
  EXPECT_EQ(3600u, r.fmv_skip_no_xa_hold);
  EXPECT_FALSE(r.low_latency_input);
  EXPECT_EQ(-1, r.vsync);
  EXPECT_TRUE(r.frame_interpolation);
  EXPECT_EQ(90, r.frame_interpolation_fps);
  EXPECT_FALSE(r.offer_frame_interpolation);
  EXPECT_EQ(21, r.aspect_num);
  EXPECT_EQ(9, r.aspect_den);
  EXPECT_EQ(500, r.buffer_ms);
  EXPECT_TRUE(r.spu_hq);
  EXPECT_TRUE(r.has_pad_modes);
  EXPECT_EQ(1, r.p1_mode);  // default_mode overrides p1_analog = false
  EXPECT_EQ(2, r.p2_mode);
  EXPECT_TRUE(r.has_p1_device);
  EXPECT_EQ("pad0", r.p1_device);
  // The device flags are per player: setting the first player's device must leave the second's
  // flag clear.
  EXPECT_FALSE(r.has_p2_device);
  EXPECT_TRUE(r.lock_mode);
  EXPECT_TRUE(r.lock_device);
  EXPECT_TRUE(r.has_deadzone);
  EXPECT_EQ(32767, r.deadzone);
  EXPECT_TRUE(r.has_multitap_port);
  EXPECT_EQ(2, r.multitap_port);
  EXPECT_TRUE(r.has_multitap_analog);
  EXPECT_FALSE(r.multitap_analog);
  EXPECT_TRUE(r.legacy_pad_config);
  EXPECT_TRUE(r.has_anti_deadzone);
  EXPECT_EQ(100, r.anti_deadzone);
}

// No g.exe is written. The load still succeeds because load_address and text_size are given, and
// the entry point and stack, which are not, have fallbacks. Number strings are hexadecimal without
// a prefix, so "80010000" means 0x80010000.
TEST(GameConfig, MinimalFileTakesEveryDefault) {
  Project project;
  const std::string path = project.write(
      "game.toml", "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"80010000\"\n"
                   "text_size = \"1000\"\n" + kRec);
  const GameConfig c = load_game_config(path);
  const fs::path root = project.root();
  EXPECT_EQ("", c.id);
  EXPECT_EQ(1, c.players);
  EXPECT_EQ(0x80010000u, c.entry_pc);     // absent: the load address
  EXPECT_EQ(0x801FFFF0u, c.stack_base);   // no executable to read it from
  EXPECT_TRUE(c.discs.empty());
  EXPECT_FALSE(c.has_disc_crc);
  // An absent path key has to stay empty. Joining an empty text to the project root would give the
  // root folder itself, which would look like a configured path.
  EXPECT_EQ(fs::path(), c.bios_thunks);
  EXPECT_EQ(fs::path(), c.bios_config);
  EXPECT_EQ(root / "generated", c.out_dir);
  EXPECT_TRUE(c.strict);
  EXPECT_EQ("whole-image", c.discovery);
  EXPECT_EQ("g", c.out_stem);
  EXPECT_FALSE(c.netplay_expect.has_required_leadout);
  EXPECT_TRUE(c.load_charge_batch_funcs.empty());
  EXPECT_TRUE(c.native_wide);
  EXPECT_TRUE(c.ws_offer);
  // These lists have non-empty defaults, so an absent key and an empty array lead to different
  // results; the complete example covers the second case for screen_h_imms.
  EXPECT_EQ((U32s{320, 321}), c.screen_w_imms);
  EXPECT_EQ((U32s{224, 241}), c.screen_h_imms);
  EXPECT_EQ(0x800971F8u, c.bg2d_layer_base);
  EXPECT_EQ(0x800A21B8u, c.bg2d_ring_base);
  EXPECT_EQ(0x800CD338u, c.bg2d_map_size_addr);
  EXPECT_EQ(0x8008EC10u, c.bg2d_layer_stride_addr);
  EXPECT_EQ(64u, c.bg2d_ring_cols);
  EXPECT_EQ(3u, c.bg2d_layer_count);
  EXPECT_EQ(84u, c.bg2d_layer_struct_stride);
  EXPECT_EQ(1000u, c.bg2d_packet_cap);
  EXPECT_TRUE(c.aspect_cone.sites.empty());
  EXPECT_EQ(0u, c.aspect_cone.forward_addr);
  const RuntimeConfig& r = c.runtime;
  // One joined condition covers the flags, so a failure says that some flag was set but not which
  // one. A new has_ member has to be added here by hand to be covered.
  EXPECT_FALSE(r.has_debug_port || r.has_window_title || r.has_controller || r.has_memcard_dir ||
               r.has_disc_speed || r.has_instant_max_per_frame || r.has_turbo_loads ||
               r.has_offer_turbo_loads || r.has_overlay_autocompile_cmd ||
               r.has_overlay_autocompile_cmd_tcc || r.has_overlay_region_floor ||
               r.has_zindle_timing || r.has_pad_modes || r.has_p1_device || r.has_p2_device ||
               r.has_deadzone || r.has_multitap_port || r.has_multitap_analog || r.has_anti_deadzone);
  EXPECT_EQ("en", r.language);
  EXPECT_TRUE(r.openbios);
  EXPECT_TRUE(r.bios_hle);
  EXPECT_TRUE(r.hle_scheduler);
  EXPECT_EQ("stock", r.zindle_mode);
  EXPECT_EQ(1, r.supersampling);
  EXPECT_EQ(0, r.window_width);
  EXPECT_TRUE(r.antialiasing);
  EXPECT_EQ(1, r.renderer);
  EXPECT_DOUBLE_EQ(0.5, r.pgxp_tolerance);
  EXPECT_TRUE(r.low_latency_input);
  EXPECT_EQ(1, r.vsync);
  EXPECT_TRUE(r.offer_frame_interpolation);
  EXPECT_DOUBLE_EQ(0.5, r.scanline_strength);
  EXPECT_TRUE(r.offer_skip_fmv);
  EXPECT_EQ(4u, r.fmv_skip_no_xa_hold);
  EXPECT_EQ(4, r.aspect_num);
  EXPECT_EQ(3, r.aspect_den);
  EXPECT_EQ(180, r.buffer_ms);
  EXPECT_EQ(1, r.p1_mode);
  EXPECT_EQ(1, r.p2_mode);
  EXPECT_EQ(1, r.multitap_port);
  EXPECT_TRUE(r.multitap_analog);
}

// The header words of an EXE the game.toml leaves out.
// The largest backdrop layer counts whose column rings (32 rows of ring_cols
// 16-bit entries each) still fit in the 2 MiB of main RAM are accepted:
// 512 rings of 64 columns, 32 of 1024.
TEST(GameConfig, Bg2dLayerCountsThatFillMainRamLoad) {
  // One ring takes 32 * 64 * 2 = 4096 bytes, and 512 of them are exactly 2 MiB; with 1024 columns
  // it takes 65536 bytes, and 32 fill the same space. The u suffixes give both pairs one type,
  // which the braced list in the loop needs.
  for (const auto& [cols, layers] : {std::pair{64u, 512u}, std::pair{1024u, 32u}}) {
    // A fresh project for each pair keeps the second load from seeing the first one's game.toml.
    Project project;
    const std::string path = project.write(
        "game.toml", "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"80010000\"\n"
                     "text_size = \"1000\"\n" + kRec + "[widescreen.bg2d]\nring_cols = " + std::to_string(cols) +
                     "\nlayer_count = " + std::to_string(layers) + "\n");
    const GameConfig c = load_game_config(path);
    EXPECT_EQ(layers, c.bg2d_layer_count);
    EXPECT_EQ(cols, c.bg2d_ring_cols);
  }
}

// With only name and exe written, all four layout values have to come from the header. The
// executable therefore has to be in the project before the load, at the place its relative path
// names below the root.
TEST(GameConfig, ExeHeaderFillsMissingLayout) {
  Project project;
  ExeSpec spec;
  spec.load = 0x00018000u;  // physical: read as its KSEG0 alias
  spec.entry = 0x80018010u;
  spec.stack = 0x801FF000u;
  // 0x1A001 bytes are 0x1A whole pages of 0x1000 and one byte more, the smallest excess that needs
  // another page, hence 0x1B000. make_exe puts this length into the header's size word because
  // size_field keeps its default.
  spec.payload.assign(0x1A001, 0);
  project.write("bin/game.exe", make_exe(spec));
  const std::string path =
      project.write("game.toml", "[game]\nname = \"T\"\nexe = \"bin/game.exe\"\n" + kRec);
  const GameConfig c = load_game_config(path);
  EXPECT_EQ(0x80018000u, c.load_address);
  EXPECT_EQ(0x80018010u, c.entry_pc);
  EXPECT_EQ(0x1B000u, c.text_size);  // rounded up to whole pages
  EXPECT_EQ(0x801FF000u, c.stack_base);
}

// The values are settled one at a time. Leaving out load_address makes the header necessary, but
// the written text_size of 0x123 still beats the 0x2000 byte payload, and the written entry_pc
// beats the header's 0x80010000.
TEST(GameConfig, ExeWithZeroStackKeepsDefaultAndWrittenKeysWin) {
  Project project;
  ExeSpec spec;
  spec.stack = 0;
  spec.payload.assign(0x2000, 0);
  project.write("game.exe", make_exe(spec));
  const std::string path = project.write(
      "game.toml", "[game]\nname = \"T\"\nexe = \"game.exe\"\ntext_size = \"123\"\n"
                   "entry_pc = \"80011000\"\n" + kRec);
  const GameConfig c = load_game_config(path);
  EXPECT_EQ(0x80010000u, c.load_address);
  EXPECT_EQ(0x80011000u, c.entry_pc);
  EXPECT_EQ(0x123u, c.text_size);
  // A zero stack word counts as no stack given, so the result is the same fallback as when there
  // is no executable to read.
  EXPECT_EQ(0x801FFFF0u, c.stack_base);
}

// The entry point and stack top are taken from the ELF file and the size from the EXE's length, so
// these expectations follow the fixture when it is rebuilt. Only the load address and the stem are
// fixed here.
TEST(GameConfig, FixtureKitExeDetected) {
  Elf32Image elf;
  std::string error;
  // Stops the test when the ELF cannot be read, since elf.entry and the symbol looked up later
  // would otherwise be meaningless.
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("kit_sum", "elf"), &elf, &error)) << error;
  const uint64_t exe_size = fs::file_size(kestrom_fixture_path("kit_sum", "exe"));
  Project project;
  const std::string path = project.write(
      "game.toml", "[game]\nname = \"T\"\nexe = \"" + kestrom_fixture_path("kit_sum", "exe") + "\"\n" + kRec);
  const GameConfig c = load_game_config(path);
  EXPECT_EQ(fs::path(kestrom_fixture_path("kit_sum", "exe")), c.exe_path);  // absolute replaces root
  EXPECT_EQ(0x80010000u, c.load_address);
  EXPECT_EQ(elf.entry, c.entry_pc);
  // The 2048 byte header is not part of the text. Adding 0xFFF before the integer division rounds
  // up: a payload of 0x1001 bytes gives 0x2000, while one of exactly 0x1000 stays 0x1000.
  EXPECT_EQ(((exe_size - 2048) + 0xFFF) / 0x1000 * 0x1000, c.text_size);
  EXPECT_EQ(elf.symbol("__stack_top"), c.stack_base);
  EXPECT_EQ("kit_sum", c.out_stem);
}

// All four layout keys are present and no missing.exe exists. The entry point differs from the
// load address and the stack from 0x801FFFF0, so a fallback used in place of a written value would
// show.
TEST(GameConfig, FullLayoutNeverOpensTheExecutable) {
  Project project;
  const std::string path = project.write(
      "game.toml", "[game]\nname = \"T\"\nexe = \"missing.exe\"\nload_address = \"80010000\"\n"
                   "entry_pc = \"80010008\"\ntext_size = \"800\"\nstack_base = \"801F0000\"\n" + kRec);
  const GameConfig c = load_game_config(path);
  EXPECT_EQ(0x80010008u, c.entry_pc);
  EXPECT_EQ(0x801F0000u, c.stack_base);
}

// The [program] table stands first in both.toml and is complete, yet the name and executable come
// from [game], so neither position nor completeness decides. The rom key serves as exe here, and
// its upper-case .BIN is still removed from the stem.
TEST(GameConfig, ProgramTableOnlyWithoutGame) {
  Project project;
  const std::string both = project.write(
      "both.toml", "[program]\nname = \"P\"\nexe = \"p.exe\"\nload_address = \"1\"\ntext_size = \"1\"\n"
                   "[game]\nname = \"G\"\nrom = \"g.BIN\"\nload_address = \"2\"\ntext_size = \"2\"\n" + kRec);
  const GameConfig c = load_game_config(both);
  EXPECT_EQ("G", c.name);
  EXPECT_EQ(project.root() / "g.BIN", c.exe_path);
  EXPECT_EQ("g", c.out_stem);
  const std::string only = project.write(
      "program.toml", "[program]\nname = \"P\"\nexe = \"p.exe\"\nload_address = \"1\"\ntext_size = \"1\"\n" + kRec);
  EXPECT_EQ("P", load_game_config(only).name);
}

// head ends inside [game] and has no exe, so each case adds its own exe and disc keys to that
// table before kRec opens the next one.
TEST(GameConfig, DiscListsAndOutStemEdges) {
  Project project;
  const std::string head = "[game]\nname = \"T\"\nload_address = \"1\"\ntext_size = \"1\"\n";
  // A written discs list wins over disc even when it is empty, so x.bin does not appear. The next
  // case leaves discs out, and there disc supplies the single entry.
  const GameConfig a = load_game_config(project.write(
      "a.toml", head + "exe = \"GAME.EXE\"\ndiscs = []\ndisc = \"x.bin\"\n" + kRec));
  EXPECT_TRUE(a.discs.empty());
  EXPECT_EQ("GAME", a.out_stem);
  const GameConfig b = load_game_config(project.write("b.toml", head + "exe = \"bin/\"\ndisc = \"x.bin\"\n" + kRec));
  EXPECT_EQ((std::vector<fs::path>{project.root() / "x.bin"}), b.discs);
  EXPECT_EQ("", b.out_stem);  // a value ending in a separator has no file name
  // out_stem follows kRec and so belongs to [recompiler]; the written name replaces the "x" that
  // would be derived from x.exe.
  const GameConfig d = load_game_config(project.write("d.toml", head + "exe = \"x.exe\"\n" + kRec + "out_stem = \"custom\"\n"));
  EXPECT_EQ("custom", d.out_stem);
}

// The three files share hot_funcs and differ in the switch and the list. Switch on without a list
// copies hot_funcs, switch absent leaves the result empty, and a list that has entries is used
// instead of the copy.
TEST(GameConfig, LoadChargeBatchCopiesHotFuncsOnlyWhenOn) {
  Project project;
  const std::string head =
      "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"1\"\ntext_size = \"1\"\n" + kRec +
      "hot_funcs = [\"80030000\"]\n";
  const GameConfig on = load_game_config(project.write("on.toml", head + "load_charge_batch = true\n"));
  EXPECT_EQ((U32s{0x80030000u}), on.load_charge_batch_funcs);
  const GameConfig off = load_game_config(project.write("off.toml", head + "load_charge_batch_funcs = []\n"));
  EXPECT_TRUE(off.load_charge_batch_funcs.empty());
  // The repeated address is kept: entries are neither merged nor combined with hot_funcs.
  const GameConfig own = load_game_config(project.write(
      "own.toml", head + "load_charge_batch = true\nload_charge_batch_funcs = [\"5\", \"5\"]\n"));
  EXPECT_EQ((U32s{5, 5}), own.load_charge_batch_funcs);
}

// "zz" is not a hexadecimal number, so the load could not succeed if the site list were parsed.
// Without the query's addresses the whole table is passed over, and event_horizon_any stays false
// although it is written as true.
TEST(GameConfig, VsyncQueryWithoutAddressesCountsAsAbsent) {
  Project project;
  const GameConfig c = load_game_config(project.write(
      "g.toml", "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"1\"\ntext_size = \"1\"\n" + kRec +
                    "[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\"]\nevent_horizon_any = true\n"));
  EXPECT_EQ(0u, c.vsync_query_func);
  EXPECT_TRUE(c.event_horizon_sites.empty());
  EXPECT_FALSE(c.event_horizon_any);
}

// Both ways of listing many entries are tried with 600 items: one long array of strings and as
// many [[widescreen.cull.angle]] tables.
TEST(GameConfig, ManySitesLoad) {
  Project project;
  std::string sites;
  std::string angles;
  for (int i = 0; i < 600; ++i) {
    char buf[64];
    // The separator goes before every item but the first, which leaves no trailing comma.
    // Addresses advance by 4, one instruction word, so all 600 are different and aligned.
    snprintf(buf, sizeof buf, "%s\"%08X\"", i ? ", " : "", 0x80100000u + 4u * i);
    sites += buf;
    snprintf(buf, sizeof buf, "address = \"%08X\"\n", 0x80200000u + 4u * i);
    angles += std::string("[[widescreen.cull.angle]]\n") + buf + "expected = \"24020001\"\n";
  }
  // bias_sites has to precede the angle tables, because the first [[widescreen.cull.angle]] header
  // ends [widescreen.cull] and later keys would belong to that angle entry.
  const GameConfig c = load_game_config(project.write(
      "g.toml", "[game]\nname = \"T\"\nexe = \"g.exe\"\nload_address = \"1\"\ntext_size = \"1\"\n" + kRec +
                    "[widescreen.cull]\nbias_sites = [" + sites + "]\n" + angles));
  EXPECT_EQ(600u, c.cull_bias_sites.size());
  EXPECT_EQ(600u, c.cull_angle.size());
  // The last address is 0x80100000 + 4 * 599 = 0x8010095C. Together with the count it shows that
  // the end of the list was reached in order.
  EXPECT_EQ(0x80100000u + 4u * 599, c.cull_bias_sites.back());
}

// Only folders and markers are created; game.toml itself never exists, so the search works from
// the path alone. From a/b/c/d it looks in d, c, b and then a. From h the folder a is the eighth
// and last one looked at, and from i it would be the ninth.
TEST(ProjectRoot, NearestMarkerWithinEightLevels) {
  TempDir dir;
  const fs::path top = dir.path();
  fs::create_directories(top / "a/b/c/d/e/f/g/h/i");
  fs::create_directory(top / "a/.git");
  // Three levels below the marker folder.
  EXPECT_EQ(top / "a", find_project_root(top / "a/b/c/d/game.toml"));
  // The file's directory counts as the first of the eight.
  EXPECT_EQ(top / "a", find_project_root(top / "a/b/c/d/e/f/g/h/game.toml"));
  // Nine levels away: not searched; the file's own directory.
  EXPECT_EQ(top / "a/b/c/d/e/f/g/h/i", find_project_root(top / "a/b/c/d/e/f/g/h/i/game.toml"));
  // Any kind of entry is a marker, CMakeLists.txt included.
  kestrom_write_file((top / "a/b/c/CMakeLists.txt").string(), std::string());
  // The search now meets c before a, so the nearer marker wins although a/.git is still there. The
  // markers tried are a folder and an empty file, so neither the kind nor the contents matter.
  EXPECT_EQ(top / "a/b/c", find_project_root(top / "a/b/c/d/game.toml"));
}

// A bare file name has no parent folder to climb from, so it is first resolved against the current
// folder x; the marker is then found one level up.
TEST(ProjectRoot, RelativeArgumentIsMadeAbsolute) {
  TempDir dir;
  kestrom_write_file(dir.file(".gitignore"), std::string());
  fs::create_directories(dir.path() / "x");
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path() / "x");
  const fs::path root = find_project_root("game.toml");
  // The current folder belongs to the whole process, so it is put back before the check; later
  // tests would otherwise start in this temporary folder.
  fs::current_path(saved);
  EXPECT_EQ(dir.path(), root);
}

// One trailing .exe or .bin is removed whatever its case, and only once: "a.bin.exe" keeps its
// inner .bin. The dot is required, so "exe" stays whole, and ".exe" becomes empty. A space after
// the suffix means the name no longer ends in it, so nothing is cut.
TEST(OutStem, SuffixRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"GAME.EXE", "GAME"}, {"x.Bin", "x"},       {".exe", ""},          {"QTRX_318.06", "QTRX_318.06"},
      {"exe", "exe"},       {"a.bin.exe", "a.bin"}, {"game.exe ", "game.exe "}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, derive_out_stem(in)) << in;
}

}  // namespace
