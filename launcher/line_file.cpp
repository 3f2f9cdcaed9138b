/*
 * Reads text files whole, cuts them into lines or pieces, and writes them back as a whole. The
 * readers go through launcher_read_whole, which tells a missing file from one that exists but
 * cannot be read. Writes end in launcher_replace_file, which passes success or failure to the
 * binding save report.
 */
#include "launcher/line_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/file_replace.h"
#include "config/text_file.h"
#include "launcher/bind_save_report.h"

// "a\r\n\nb" gives "a", "" and "b"; a final LF adds no empty line, and a CR at the very end
// without an LF stays.
std::vector<std::string> launcher_split_lines(const std::string& text, bool keep_cr) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t stop = end;
    if (!keep_cr && stop > start && text[stop - 1] == '\r') stop--;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

LauncherTextRead launcher_read_whole(const char* path, std::string& text, std::string* reason_out) {
  text.clear();
  std::string reason;
  if (!path || !*path) return LauncherTextRead::kMissing;
  if (KestromV4::read_text_file(path, text, reason)) return LauncherTextRead::kRead;
  if (reason_out) *reason_out = reason;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing and comes back as
  // kUnreadable rather than kMissing.
  const bool missing = std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
  return missing ? LauncherTextRead::kMissing : LauncherTextRead::kUnreadable;
}

bool launcher_read_for_rewrite(const char* path, std::string& text) {
  if (!path || !*path) return false;
  std::string reason;
  if (launcher_read_whole(path, text, &reason) != LauncherTextRead::kUnreadable) return true;
  launcher_bind_save_failed(path, reason);
  return false;
}

LauncherTextRead launcher_read_pieces(const char* path, size_t piece, std::vector<std::string>& out) {
  out.clear();
  std::string text;
  const LauncherTextRead read = launcher_read_whole(path, text);
  if (read != LauncherTextRead::kRead) return read;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const bool lf = end != std::string::npos;
    if (!lf) end = text.size();
    // piece must not be 0, since the loop advances by it.
    for (size_t p = at; p < end; p += piece) {
      std::string one = text.substr(p, std::min(piece, end - p));
      // Only the last piece of an LF-ended line can hold its CR: with piece 4, "abcdef\r\n" gives
      // "abcd" and "ef".
      if (lf && p + piece >= end && !one.empty() && one.back() == '\r') one.pop_back();
      out.push_back(std::move(one));
    }
    // The inner loop adds nothing for an empty line, so it gets its entry here.
    if (at == end) out.emplace_back();
    at = end + 1;
  }
  return LauncherTextRead::kRead;
}

bool launcher_replace_file(const char* path, const std::string& text) {
  KestromV4::ReplaceFileFailure failure;
  if (!KestromV4::replace_file(path, text, nullptr, &failure)) {
    launcher_bind_save_failed(path, std::strerror(failure.error_number));
    return false;
  }
  launcher_bind_save_succeeded();
  return true;
}

// The outcome is not returned; it reaches the save report through launcher_replace_file.
void launcher_write_lines(const char* path, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + '\n';
  launcher_replace_file(path, out);
}
