# Helpers for the tests of the library checks (sourced): small archives laid
# out like a build folder in $tmp/build, the check run on them, and its output
# compared. The sourcing script sets check, cc and ar first.

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0

# archive <library> <C source>...: one object per source.
archive() {
  local name="$1"
  shift
  mkdir -p "$tmp/build/$name"
  rm -f "$tmp/build/$name/libkestrom_$name.a"
  local i=0
  for src in "$@"; do
    printf '%s\n' "$src" > "$tmp/$name$i.c"
    "$cc" -c "$tmp/$name$i.c" -o "$tmp/$name$i.o"
    "$ar" rc "$tmp/build/$name/libkestrom_$name.a" "$tmp/$name$i.o"
    i=$((i + 1))
  done
}

# fail <case> <message>: counts a failure and shows the check's output.
fail() {
  echo "FAIL $1: $2"
  sed 's/^/  | /' "$tmp/out"
  failures=$((failures + 1))
}

# run_check <case> <exit status>: runs the check; the output goes to $tmp/out.
run_check() {
  local got=0
  "$check" "$tmp/build" > "$tmp/out" 2>&1 || got=$?
  [ "$got" -eq "$2" ] || fail "$1" "exit status $got, expected $2"
}

# has <case> <exact line>, lacks <case> <text>
has() { grep -qxF -- "$2" "$tmp/out" || fail "$1" "no line '$2' in"; }
lacks() { ! grep -qF -- "$2" "$tmp/out" || fail "$1" "'$2' in"; }

# finish: the test's exit status.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
