#include "host/overlay_capture_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "host/runtime_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoreName = "overlay_captures.json";
constexpr int kExeWalkFolders = 8;  // the executable folder and up to 7 ancestors

struct CaptureSettings {
  std::string captures;
  std::string root;
  fs::path base;
};

// Set and not empty.
std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// An env file decides where the program creates folders and writes: one
// that another user (root excepted) could have written is not read.
bool trusted(int fd, const fs::path& file) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    std::fprintf(stderr, "kestrom: ignoring %s: owned by another user (uid %u)\n", file.string().c_str(),
                 (unsigned)st.st_uid);
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::fprintf(stderr, "kestrom: ignoring %s: writable by group or others (mode %03o)\n", file.string().c_str(),
                 (unsigned)(st.st_mode & 0777));
    return false;
  }
  return true;
}

// An env file holds a few settings: a larger one is not read further.
constexpr size_t kEnvFileMost = 64 * 1024;

// The text of a file that may be read (its first 64 KiB), or false.
bool read_env_file(const fs::path& file, std::string* text) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (!trusted(fd, file)) {
    close(fd);
    return false;
  }
  char buf[4096];
  ssize_t n = 0;
  while (text->size() <= kEnvFileMost && (n = read(fd, buf, sizeof buf)) > 0) text->append(buf, (size_t)n);
  close(fd);
  if (text->size() > kEnvFileMost) {
    // Only whole lines of the first 64 KiB count.
    const size_t last_line_end = text->rfind('\n', kEnvFileMost - 1);
    text->resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
    std::fprintf(stderr, "kestrom: %s is larger than 64 KiB; only its first 64 KiB are read\n", file.string().c_str());
    return true;
  }
  return n == 0;
}

// One pair of matching quotes around the value comes off.
std::string unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

void apply_env_text(const std::string& text, const fs::path& file, CaptureSettings* s) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim_copy(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim_copy(line.substr(0, eq));
    const std::string value = unquote(trim_copy(line.substr(eq + 1)));
    std::string* target = key == "PSX_OVERLAY_CAPTURES" ? &s->captures
                          : key == "PSX_OVERLAY_CAPTURE_ROOT" ? &s->root
                                                              : nullptr;
    if (target == nullptr) continue;
    *target = value;
    s->base = file.parent_path();
  }
}

// The env files in the order they are asked.
std::vector<fs::path> env_candidates(const fs::path& project_root, const fs::path& exe_dir) {
  std::vector<fs::path> list = {project_root / ".kestrom.env", project_root / ".env"};
  fs::path dir = exe_dir;
  for (int i = 0; i < kExeWalkFolders; i++) {
    list.push_back(dir / ".kestrom.env");
    const fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return list;
}

// An absolute path here has a root directory (POSIX paths have no root name).
fs::path against(const fs::path& base, const std::string& value) {
  const fs::path p(value);
  return p.is_absolute() ? p : base / p;
}

}  // namespace

fs::path resolve_overlay_capture_path(const fs::path& project_root, const fs::path& exe_dir,
                                      const std::string& game_id) {
  CaptureSettings s{env_value("PSX_OVERLAY_CAPTURES"), env_value("PSX_OVERLAY_CAPTURE_ROOT"), project_root};
  if (s.captures.empty() && s.root.empty()) {
    for (const fs::path& file : env_candidates(project_root, exe_dir)) {
      std::string text;
      if (!read_env_file(file, &text)) continue;
      apply_env_text(text, file, &s);
      if (!s.captures.empty() || !s.root.empty()) break;
    }
  }
  const fs::path fallback = exe_dir / kStoreName;
  fs::path chosen = fallback;
  if (!s.captures.empty()) chosen = against(s.base, s.captures);
  else if (!s.root.empty()) chosen = against(s.base, s.root) / game_id / kStoreName;
  std::error_code ec;
  fs::create_directories(chosen.parent_path(), ec);
  if (ec) {
    std::fprintf(stderr, "kestrom: cannot create overlay capture store %s: %s\n",
                 chosen.parent_path().string().c_str(), ec.message().c_str());
    return fallback;
  }
  return chosen.lexically_normal();
}
