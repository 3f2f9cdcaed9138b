#!/usr/bin/env bash
# Configures and builds into build/ (or $KESTROM_BUILD_DIR). Extra arguments go
# to CMake, e.g. -DCMAKE_BUILD_TYPE=Sanitize.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTROM_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DKESTROM_WERROR=ON "$@"
cmake --build "$build" --parallel "$(nproc)"
