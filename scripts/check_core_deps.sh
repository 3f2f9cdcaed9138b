#!/usr/bin/env bash
# Lists the symbols the core library takes from the subsystems above it.
# The core sits below the devices, the GPU, disc, host, overlay and mods:
# those reach it, it reaches them only through ports they fill at start-up.
#
#   scripts/check_core_deps.sh [BUILD_DIR]
#
# Prints, per library, the undefined symbols of libkestrom_core.a that the
# library defines. Exit status 1 when any of them comes from a library in
# FORBIDDEN. Exit status 2 when a library is missing.
# NM names the nm to use (default: nm).
set -euo pipefail

# Libraries core must not take a symbol from.
FORBIDDEN="devices gpu disc host overlay mods"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${KESTROM_BUILD_DIR:-$root/build}}"
nm_tool="${NM:-nm}"

lib_path() { echo "$build/$1/libkestrom_$1.a"; }

core="$(lib_path core)"
if [ ! -f "$core" ]; then
  echo "check_core_deps: $core not found (build the project first)" >&2
  exit 2
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Undefined in some core object and defined in no core object.
"$nm_tool" --defined-only --format=posix "$core" 2>/dev/null |
  awk 'NF >= 2 && $2 != "U" && $2 != "w" && $2 != "v" { print $1 }' | sort -u > "$tmp/core_defined"
"$nm_tool" -u --format=posix "$core" 2>/dev/null | awk 'NF >= 2 { print $1 }' | sort -u > "$tmp/core_undefined"
comm -23 "$tmp/core_undefined" "$tmp/core_defined" > "$tmp/core_needs"

demangle=cat
command -v c++filt > /dev/null && demangle=c++filt

failed=0
for lib in $FORBIDDEN; do
  path="$(lib_path "$lib")"
  if [ ! -f "$path" ]; then
    echo "check_core_deps: $path not found" >&2
    exit 2
  fi
  # Weak and vague definitions (inline functions, template instances) are
  # copies every user may hold, not a dependency.
  "$nm_tool" --defined-only --format=posix "$path" 2>/dev/null |
    awk 'NF >= 2 && $2 !~ /^[wWvVuU]$/ { print $1 }' | sort -u > "$tmp/$lib"
  comm -12 "$tmp/core_needs" "$tmp/$lib" > "$tmp/$lib.taken"
  count="$(wc -l < "$tmp/$lib.taken")"
  echo "core takes $count symbol(s) from $lib"
  while read -r sym; do
    [ -n "$sym" ] || continue
    echo "  $(echo "$sym" | "$demangle")"
    failed=1
  done < "$tmp/$lib.taken"
done

if [ "$failed" -ne 0 ]; then
  echo "check_core_deps: core names symbols of libraries it must not depend on: $FORBIDDEN" >&2
  exit 1
fi
