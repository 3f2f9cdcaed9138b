#include "config/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KestromV4 {
namespace {

namespace fs = std::filesystem;

bool fail(std::string* reason, ReplaceFileFailure* failure, ReplaceFileStep step, const fs::path& file,
          const char* what, int err) {
  if (reason) *reason = file.string() + ": " + what + ": " + std::strerror(err);
  if (failure) *failure = {step, err};
  return false;
}

bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t process_umask() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    std::fclose(f);
  }
  return mask;
}

}  // namespace

bool replace_file(const fs::path& path, std::string_view data, std::string* reason,
                  ReplaceFileFailure* failure) {
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved;
  }
  // A name of its own for every write: two programs sharing the folder never
  // write into each other's temporary file.
  fs::path pattern = target;
  pattern += ".XXXXXX";
  std::string tmp_name = pattern.string();
  const int fd = ::mkostemp(tmp_name.data(), O_CLOEXEC);
  const fs::path tmp = tmp_name;
  if (fd < 0) return fail(reason, failure, ReplaceFileStep::kCreate, target, "cannot create temporary file", errno);
  // The replacement keeps the permissions of the file it replaces; a new
  // file gets those any other new file would.
  struct stat st {};
  const bool replaces = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  ::fchmod(fd, replaces ? st.st_mode & 07777 : 0666 & ~process_umask());

  int err = 0;
  const char* what = nullptr;
  if (!write_all(fd, data)) {
    err = errno;
    what = "cannot write temporary file";
  } else if (::fsync(fd) != 0) {
    err = errno;
    what = "cannot flush temporary file";
  }
  if (::close(fd) != 0 && !what) {
    err = errno;
    what = "cannot close temporary file";
  }
  if (what) {
    ::unlink(tmp.c_str());
    return fail(reason, failure, ReplaceFileStep::kWrite, tmp, what, err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return fail(reason, failure, ReplaceFileStep::kRename, target, "cannot replace file", err);
  }
  return true;
}

std::string replace_file_brief(const fs::path& path, const std::string& reason) {
  std::string text = path.filename().string();
  const size_t colon = reason.rfind(": ");
  if (colon != std::string::npos) text += " (" + reason.substr(colon + 2) + ")";
  return text;
}

}  // namespace KestromV4
