#include "config/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

bool replace_file(const fs::path& path, std::string_view data, std::string* reason,
                  ReplaceFileFailure* failure) {
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved;
  }
  fs::path tmp = target;
  tmp += ".tmp";

  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(reason, failure, ReplaceFileStep::kCreate, tmp, "cannot create temporary file", errno);
  // The replacement keeps the permissions of the file it replaces.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);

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
