#!/usr/bin/env bash
# Installs what the project needs, builds it, and starts the program.
#
# With arguments they go to the program as they are (e.g. --bios <image>
# --disc <image>). Without any, a machine with no BIOS or disc of its own
# still sees the whole path work: our own boot ROM (demo/boot_rom.c) starts
# our own demo disc (the demo guest demo/demo.c as PSX.EXE on an ISO 9660
# disc image made at build time) the way a console BIOS starts a game, with
# the demo's game configuration, so save states work too. KESTROM_DEMO=rom
# runs the bare demo guest ROM instead (also the choice when the disc could
# not be made: genisoimage missing, or the tests' kit not built). In a
# window when a display is available (close the window to end it),
# otherwise headless for about ten seconds (KESTROM_RUN_SECONDS) with the FPS
# readout on, then stopped with SIGTERM.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup-debian.sh"
bash "$root/scripts/build.sh"
build="${KESTROM_BUILD_DIR:-$root/build}"
program="$build/kestrom"
if [ ! -x "$program" ]; then
  echo "kestrom: the build did not produce $program" >&2
  exit 1
fi
if [ "$#" -gt 0 ]; then
  exec "$program" "$@"
fi

fixtures="$build/fixtures"
boot_rom="$fixtures/disc_boot.rom"
disc="$fixtures/demo_disc.cue"
game="$fixtures/demo_game.toml"
if [ "${KESTROM_DEMO:-disc}" != rom ] && [ -f "$boot_rom" ] && [ -f "$disc" ] && [ -f "$game" ]; then
  what="the demo disc $disc, started by our boot ROM $boot_rom"
  run_args=(--bios "$boot_rom" --game "$game" --disc "$disc")
else
  rom="$fixtures/demo.rom"
  if [ ! -f "$rom" ]; then
    echo "kestrom: the demo guest $rom was not built" >&2
    exit 1
  fi
  what="the demo guest $rom"
  run_args=(--bios "$rom")
fi
# The program writes its run report, exit trace, memory cards and save
# states into the build folder, not into the source tree.
cd "$build"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${KESTROM_RUN_HEADLESS:-}" ]; then
  echo "kestrom: running $what in a window (close the window to stop it)"
  # The demo goes straight to the run; the launcher shows with --launcher.
  PSX_FPS_TELEMETRY=1 "$program" --no-launcher "${run_args[@]}" && status=0 || status=$?
  echo "kestrom: the demo ran in a window and ended with exit code $status"
  exit "$status"
fi

seconds="${KESTROM_RUN_SECONDS:-10}"
log="$build/kestrom-demo.log"
echo "kestrom: no display; running $what headless for $seconds s"
PSX_FPS_TELEMETRY=1 "$program" --headless "${run_args[@]}" >"$log" 2>&1 &
pid=$!
tail -n +1 -f "$log" --pid="$pid" &
tail_pid=$!
sleep "$seconds"
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
wait "$tail_pid" 2>/dev/null || true
last_fps="$(grep '^\[FPS\]' "$log" | tail -n 1 || true)"
echo
echo "kestrom: ran $what"
echo "kestrom: (a cube the GTE rotates and projects, drawn by the GPU every frame, with a tune on SPU voice 0)"
echo "kestrom: headless through the interpreter for $seconds s, then stopped it with SIGTERM."
if [ -n "$last_fps" ]; then
  echo "kestrom: last readout: $last_fps"
fi
echo "kestrom: exit code $status; output in $log, run report in $build/psx_last_run_report.json"
exit "$status"
