#pragma once
// The compile child's report lines: the result line
//   PSX_SHARD_RESULT ok=<n> failed=<n> skipped=<n>[ key=<digits>]...
// and the publication line "PSX_SHARD_PUBLISHED <path>".
#include <cstddef>

constexpr const char* kCompileResultTag = "PSX_SHARD_RESULT";
constexpr const char* kCompilePublishedMarker = "PSX_SHARD_PUBLISHED ";

struct CompileResult {
  unsigned ok;
  unsigned failed;
  unsigned skipped;
};

// True when line (len bytes, no line feed) is a valid result line. After
// the three counts only fields of letters, digits and '_', '=' and one or
// more digits may follow, separated by blanks, tabs or carriage returns.
bool compile_result_line_parse(const char* line, size_t len, CompileResult* out);
