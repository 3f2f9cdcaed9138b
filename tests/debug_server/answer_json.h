#pragma once
// Reads a debug answer with Python's json module: the answer's lines joined
// (an answer sent in several lines is one document), then json.dumps(expr)
// printed with the parsed document as `d`.
#include <fstream>
#include <string>

#include "tests/debug/diag_test_util.h"

inline std::string answer_json(const TempDir& dir, const std::string& answer, const std::string& expr) {
  std::string joined;
  for (char c : answer)
    if (c != '\n') joined += c;
  const std::string path = dir.file("answer.json");
  std::ofstream(path) << joined;
  return py_json(path, expr);
}
