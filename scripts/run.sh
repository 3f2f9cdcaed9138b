#!/usr/bin/env bash
# Installs what the project needs, builds it, and starts the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup-debian.sh"
bash "$root/scripts/build.sh"
build="${KESTROM_BUILD_DIR:-$root/build}"
if [ -x "$build/kestrom" ]; then
  exec "$build/kestrom" "$@"
fi
echo "kestrom: the libraries, tests and benchmarks are built in $build;"
echo "kestrom: the program itself cannot start yet (its start-up is not built)."
