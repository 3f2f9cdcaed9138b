# What a static library defines and needs, for the dependency checks
# (sourced). NM names the nm to use (default: nm).
nm_tool="${NM:-nm}"

# strong_symbols <archive>: the symbols it defines strongly. Weak and vague
# definitions (inline functions, template instances) are copies every user
# may hold, not a dependency.
strong_symbols() {
  "$nm_tool" --defined-only --format=posix "$1" 2>/dev/null |
    awk 'NF >= 2 && $2 !~ /^[wWvVuU]$/ { print $1 }' | sort -u
}

# needed_symbols <archive>: the symbols some object of it leaves undefined
# and no object of it defines.
needed_symbols() {
  comm -23 <("$nm_tool" -u --format=posix "$1" 2>/dev/null | awk 'NF >= 2 { print $1 }' | sort -u) \
    <("$nm_tool" --defined-only --format=posix "$1" 2>/dev/null | awk 'NF >= 2 { print $1 }' | sort -u)
}

demangle=cat
command -v c++filt > /dev/null && demangle=c++filt
