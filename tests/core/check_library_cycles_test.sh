#!/usr/bin/env bash
# The library cycle check on small archives laid out like a build folder: a
# chain of libraries passes and lists what each takes, two or three libraries
# that take from each other fail with the cycle and its symbols named, a weak
# definition is no dependency, and a missing library is an error of its own.
#
#   check_library_cycles_test.sh <check script> <C compiler> <ar>
set -euo pipefail
check="$1"
cc="$2"
ar="$3"

source "$(dirname "${BASH_SOURCE[0]}")/archive_check_kit.sh"
export LIBRARIES="low:low mid:mid top:top"

# expect <case> <exit status>
expect() { run_check "$1" "$2"; }

# A chain: top takes from mid and low, mid from low; low's own call stays inside.
archive low 'int low_b(void); int low_a(void) { return low_b(); }' 'int low_b(void) { return 1; }'
archive mid 'int low_a(void); int mid_a(void) { return low_a(); }'
archive top 'int low_b(void); int mid_a(void); int top_a(void) { return mid_a() + low_b(); }'
expect chain 0
has chain "mid takes 1 symbol(s) from low"
has chain "top takes 1 symbol(s) from mid"
has chain "top takes 1 symbol(s) from low"
lacks chain "low takes"
lacks chain "cycle"

# low calls back into mid: low and mid form a cycle, top stays out of it.
archive low 'int mid_a(void); int low_a(void) { return mid_a(); }' 'int low_b(void) { return 1; }'
expect two 1
has two "low takes 1 symbol(s) from mid"
has two "  low -> mid:"
has two "    mid_a"
has two "  mid -> low:"
has two "    low_a"
lacks two "top ->"
grep -qE '^cycle: (low mid|mid low)$' "$tmp/out" || fail two "no cycle line naming low and mid"

# low -> top -> mid -> low.
archive low 'int top_a(void); int low_a(void) { return top_a(); }' 'int low_b(void) { return 1; }'
archive top 'int mid_a(void); int top_a(void) { return mid_a(); }'
expect three 1
has three "  low -> top:"
has three "    top_a"
has three "  top -> mid:"
has three "  mid -> low:"

# A weak definition (an inline copy) in mid is no dependency of low on mid.
archive low 'int shared_w(void); int low_a(void) { return shared_w(); }'
archive mid '__attribute__((weak)) int shared_w(void) { return 2; } int low_a(void); int mid_a(void) { return low_a() + shared_w(); }'
archive top 'int mid_a(void); int top_a(void) { return mid_a(); }'
expect weak 0
lacks weak "low takes"
has weak "mid takes 1 symbol(s) from low"

rm -rf "$tmp/build/top"
expect missing 2

finish
