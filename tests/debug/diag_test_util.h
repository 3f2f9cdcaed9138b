#pragma once
// Helpers for the diagnostics tests: running code in a child process, reading
// a written file back and reading JSON files through an independent parser
// (Python's json module).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

// Runs body in a forked child whose working folder is dir; the child ends
// with body's own exit or, when body returns, exit code 0. Child stderr goes
// to stderr_path when given. Returns the wait status.
inline int run_child(const std::string& dir, const std::function<void()>& body,
                     const std::string& stderr_path = "") {
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!stderr_path.empty() && !freopen(stderr_path.c_str(), "w", stderr)) _exit(90);
    if (chdir(dir.c_str()) != 0) _exit(91);
    body();
    exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The whole file as text; "<missing>" when it cannot be read.
inline std::string read_text(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path, &bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

inline int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
inline int signal_of(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

// Writes script to script_path and runs it with Python on the arguments;
// returns what it printed without the last line break.
inline std::string run_python(const std::string& script_path, const std::string& script,
                              const std::vector<std::string>& args) {
  FILE* f = fopen(script_path.c_str(), "w");
  if (!f) return "NO_SCRIPT";
  fputs(script.c_str(), f);
  fclose(f);
  // The distribution's interpreter starts much faster than a version-manager shim.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::string cmd = std::string(python) + " '" + script_path + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "NO_PYTHON";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Parses the JSON file with Python and prints json.dumps(<expr>) where the
// parsed document is `d`. Returns the printed text without its line break, or
// "PARSE_ERROR" when the file is not valid JSON.
inline std::string py_json(const std::string& file, const std::string& expr) {
  const std::string script =
      "import json,sys\n"
      "try:\n"
      "    d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "except Exception:\n"
      "    print('PARSE_ERROR'); sys.exit(0)\n"
      "print(json.dumps(" + expr + "))\n";
  return run_python(file + ".check.py", script, {file});
}
