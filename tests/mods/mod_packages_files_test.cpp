// Package file and digest helpers: the bounded whole-file read, the safe
// relative-name rule and the SHA-256 text, checked against sha256sum.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "mods/mod_packages_files.h"
#include "tests/mods/manifest_test_util.h"
#include "tests/support/fixtures.h"

using namespace KestromV4;
using mtest::sha256sum_of_file;

namespace {

// A file of `size` bytes that holds no data blocks.
bool make_sparse_file(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // Growing a file with ftruncate adds a hole that reads back as zeros, so files of 256 MiB cost
  // almost no disk space.
  const bool ok = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return ok;
}

TEST(ModPackageFiles, ReadFileReadsTheWholeFile) {
  TempDir dir;
  const std::vector<uint8_t> data = {0, 1, 0xFF, '\r', '\n', 0x1A, 7};
  ASSERT_TRUE(kestrom_write_file(dir.file("data.bin"), data));
  // The buffer starts with ten bytes, more than the seven in the file, so old content left at the
  // end would show. The data holds 0, CR LF and 0x1A, which reading as text or as a C string could
  // change or cut short.
  std::vector<uint8_t> bytes = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  std::string error;
  ASSERT_TRUE(read_file(dir.file("data.bin"), bytes, &error)) << error;
  EXPECT_EQ(data, bytes);
}

TEST(ModPackageFiles, AnEmptyFileGivesAnEmptyBuffer) {
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("empty"), std::string()));
  std::vector<uint8_t> bytes = {1, 2, 3};
  std::string error;
  EXPECT_TRUE(read_file(dir.file("empty"), bytes, &error)) << error;
  EXPECT_TRUE(bytes.empty());
}

// The size decides before anything is read or allocated: the file is sparse
// and the buffer keeps what it held.
TEST(ModPackageFiles, AFileAboveTheLimitIsRefusedByItsSize) {
  TempDir dir;
  // 0x10000001 is one byte more than the largest size accepted, 0x10000000 (256 MiB).
  ASSERT_TRUE(make_sparse_file(dir.file("big.bin"), 0x10000001));
  std::vector<uint8_t> bytes = {4, 5};
  std::string error;
  EXPECT_FALSE(read_file(dir.file("big.bin"), bytes, &error));
  EXPECT_EQ("archive is too large", error);
  EXPECT_EQ((std::vector<uint8_t>{4, 5}), bytes);
  // The error pointer is optional: a refusal with null must still return false.
  EXPECT_FALSE(read_file(dir.file("big.bin"), bytes, nullptr));
}

TEST(ModPackageFiles, AFileOfExactlyTheLimitIsReadWhole) {
  TempDir dir;
  // The limit itself is still allowed, so the size check has to be "greater than" and not "at
  // least".
  ASSERT_TRUE(make_sparse_file(dir.file("limit.bin"), 0x10000000));
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(read_file(dir.file("limit.bin"), bytes, &error)) << error;
  // This has to stop the test on a mismatch, as front() and back() are undefined on an empty
  // vector.
  ASSERT_EQ(0x10000000u, bytes.size());
  EXPECT_EQ(0, bytes.front());
  EXPECT_EQ(0, bytes.back());
}

TEST(ModPackageFiles, WhatCannotBeOpenedIsNamedInTheError) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  std::string error;
  const std::string missing = dir.file("missing.bin");
  EXPECT_FALSE(read_file(missing, bytes, &error));
  EXPECT_EQ("cannot open " + missing, error);
  // A folder exists, yet it must give the same error as a missing file.
  const std::string folder = dir.path().string();
  EXPECT_FALSE(read_file(folder, bytes, &error));
  EXPECT_EQ("cannot open " + folder, error);
}

// Both '/' and '\\' separate parts, and ".." may never climb above the start: "a/../b" goes down
// one level, back to zero and down to b, while "a\\..\\..\\b" reaches minus one. A name must also
// end in a real part, so "a/..", "." and "a/b/" are refused. Absolute names and drive prefixes are
// refused, even "C:x" without a slash. The longest accepted name has 512 characters.
TEST(ModPackageFiles, SafeArchiveNameTable) {
  const struct {
    std::string name;
    bool safe;
  } rows[] = {
      {"a", true},
      {"a/b", true},
      {"dir/file.bin", true},
      {"a/../b", true},
      {"./x", true},
      {"a/./b", true},
      {"a//b", true},
      {"a\\b", true},
      {std::string(512, 'n'), true},
      {"../b", false},
      {"a/../..", false},
      {"a/..", false},
      {"..", false},
      {".", false},
      {"", false},
      {"/x", false},
      {"\\x", false},
      {"C:x", false},
      {"z:", false},
      {"C:/x", false},
      {std::string(513, 'n'), false},
      {"a/b/", false},
      {"a\\b\\", false},
      {"a\\..\\..\\b", false},
      {"a/..\\..", false},
  };
  for (const auto& row : rows) EXPECT_EQ(row.safe, safe_archive_name(row.name)) << '"' << row.name << '"';
}

TEST(ModPackageFiles, FingerprintOfNoBytesIsSha256sumOfAnEmptyFile) {
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("empty"), std::string()));
  const std::string expected = sha256sum_of_file(dir.file("empty"));
  // Without this check a failed sha256sum run would go on to compare against an empty or shortened
  // text.
  ASSERT_EQ(64u, expected.size());
  // A null pointer is valid input as long as the length is 0, and the overload for text must agree
  // with the one for bytes.
  EXPECT_EQ(expected, fingerprint_text(nullptr, 0));
  EXPECT_EQ(expected, fingerprint_text(std::string_view()));
}

TEST(ModPackageFiles, FingerprintOfAMebibyteMatchesSha256sum) {
  // The fixed seed makes the data the same on every run, so a mismatch can be reproduced.
  std::mt19937 rng(20261217);
  std::vector<uint8_t> data(1u << 20);
  // The generator yields 32-bit numbers; the shift by 24 keeps the top 8 bits as the byte.
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng() >> 24);
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("random.bin"), data));
  const std::string expected = sha256sum_of_file(dir.file("random.bin"));
  ASSERT_EQ(64u, expected.size());
  EXPECT_EQ(expected, fingerprint_text(data.data(), data.size()));
  // The text holds the same bytes, zeros included, so the text overload has to go by length and
  // not stop at the first zero.
  const std::string text(data.begin(), data.end());
  EXPECT_EQ(expected, fingerprint_text(text));
}

}  // namespace
