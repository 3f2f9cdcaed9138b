#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs every test but the
# slow ones. Set KESTROM_TEST_LABELS to run another selection (e.g. "slow"),
# and KESTROM_BUILD_TYPE=Sanitize for the ASan+UBSan build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup-debian.sh"
type="${KESTROM_BUILD_TYPE:-Release}"
if [ "$type" = "Release" ]; then
  build="${KESTROM_BUILD_DIR:-$root/build}"
else
  build="${KESTROM_BUILD_DIR:-$root/build-$(echo "$type" | tr 'A-Z' 'a-z')}"
fi
KESTROM_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE="$type"

export SDL_AUDIODRIVER=dummy
if [ "$type" = "Sanitize" ]; then
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
fi
selection=(-LE slow)
if [ -n "${KESTROM_TEST_LABELS:-}" ]; then
  selection=(-L "$KESTROM_TEST_LABELS")
fi
cd "$build"
# -noreset: Xvfb otherwise resets whenever its last client leaves and turns
# clients away meanwhile; a test (or a kestrom child) starting SDL in that gap
# finds no X display and gets an offscreen surface instead of a window.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure --parallel "$(nproc)" "${selection[@]}"
