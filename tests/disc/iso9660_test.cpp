// ISO 9660 access: path lookup and file reads on genisoimage volumes (cooked,
// raw and inside a two-file cue sheet), and hand-built volumes with the
// malformed structures a damaged image can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace {
constexpr size_t kUser = cdimg::kUserBytes;

const std::string kSystemCnf = "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\n";

const std::vector<uint8_t>& big_file() {
  static const std::vector<uint8_t> v = cdimg::random_bytes(9000, 21);
  return v;
}

const std::vector<uint8_t>& volume() {
  static const std::vector<uint8_t> iso = [] {
    TempDir work;
    auto image = cdimg::iso9660_image(
        work.path().string(), "MY DISC",
        {{"SYSTEM.CNF", kSystemCnf},
         {"SLUS_000.01", std::string(5000, 'E')},
         {"DATA/BIG.BIN", std::string(big_file().begin(), big_file().end())},
         {"DATA/SMALL.TXT", "hello"}});
    image.resize(300 * kUser, 0);
    return image;
  }();
  return iso;
}

// Position of `needle` in `hay`, or -1.
long find_bytes(const std::vector<uint8_t>& hay, const std::string& needle) {
  const auto at = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return at == hay.end() ? -1 : long(at - hay.begin());
}

std::vector<std::string> names(const std::vector<PS1::ISOFileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// The genisoimage volume as a cooked .iso, a raw Mode 2 .bin, or the data
// track of a cue sheet with a CD-DA track after it.
class GenIsoVolume : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string kind = GetParam();
    if (kind == "iso") {
      ASSERT_TRUE(kestrom_write_file(dir_.file("game.iso"), volume()));
      path_ = dir_.file("game.iso");
    } else if (kind == "bin") {
      ASSERT_TRUE(kestrom_write_file(dir_.file("game.bin"), cdimg::cooked_to_raw(volume(), 2)));
      path_ = dir_.file("game.bin");
    } else {
      ASSERT_TRUE(kestrom_write_file(dir_.file("t1.bin"), cdimg::cooked_to_raw(volume(), 2)));
      ASSERT_TRUE(kestrom_write_file(dir_.file("t2.bin"), cdimg::cdda(200, 4)));
      ASSERT_TRUE(kestrom_write_file(
          dir_.file("game.cue"),
          std::string("FILE \"t1.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                      "FILE \"t2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n"
                      "  INDEX 01 00:02:00\n")));
      path_ = dir_.file("game.cue");
    }
    ASSERT_TRUE(reader_.Open(path_)) << reader_.GetError();
  }
  TempDir dir_;
  std::string path_;
  PS1::ISOReader reader_;
};

TEST_P(GenIsoVolume, SystemCnfIsFoundAndRead) {
  // genisoimage stores the name with its version suffix.
  ASSERT_GE(find_bytes(volume(), "SYSTEM.CNF;1"), 0);
  EXPECT_EQ(reader_.GetVolumeID(), "MYDISC");
  for (const char* query : {"SYSTEM.CNF", "system.cnf", "\\SYSTEM.CNF", "/system.cnf"}) {
    PS1::ISOFileEntry e;
    ASSERT_TRUE(reader_.FindFile(query, e)) << query;
    EXPECT_EQ(e.name, "SYSTEM.CNF");
    EXPECT_EQ(e.size, kSystemCnf.size());
    EXPECT_FALSE(e.is_directory);
  }
  std::vector<uint8_t> buf(2048, 0);
  const uint64_t n = reader_.ReadFile("SYSTEM.CNF", buf.data(), 2047);
  ASSERT_EQ(n, kSystemCnf.size());
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), kSystemCnf);
  EXPECT_EQ(reader_.GetFileSize("system.cnf"), kSystemCnf.size());
}

TEST_P(GenIsoVolume, PathsReachOneDirectoryLevel) {
  PS1::ISOFileEntry e;
  ASSERT_TRUE(reader_.FindFile("DATA", e));
  EXPECT_TRUE(e.is_directory);
  ASSERT_TRUE(reader_.FindFile("data\\big.bin", e));
  EXPECT_EQ(e.size, big_file().size());
  ASSERT_TRUE(reader_.FindFile("DATA/SMALL.TXT", e));
  EXPECT_EQ(e.size, 5u);
  EXPECT_FALSE(reader_.FindFile("A/B/C.BIN", e));
  EXPECT_FALSE(reader_.FindFile("DATA/DATA/BIG.BIN", e));
  EXPECT_FALSE(reader_.FindFile("SYSTEM.CNF;1", e));  // names compare at full length
  EXPECT_FALSE(reader_.FindFile("NOPE.BIN", e));
  EXPECT_EQ(names(reader_.ListFiles("")),
            (std::vector<std::string>{"DATA", "SLUS_000.01", "SYSTEM.CNF"}));
  EXPECT_EQ(names(reader_.ListFiles("data")), (std::vector<std::string>{"BIG.BIN", "SMALL.TXT"}));
  EXPECT_TRUE(reader_.ListFiles("SYSTEM.CNF").empty());  // not a directory
  EXPECT_TRUE(reader_.ListFiles("NOPE").empty());
  EXPECT_EQ(reader_.GetFileSize("NOPE"), 0u);
}

TEST_P(GenIsoVolume, FileReadsCrossSectorBoundaries) {
  const auto& big = big_file();
  std::vector<uint8_t> buf(12000, 0xAA);
  EXPECT_EQ(reader_.ReadFile("DATA/BIG.BIN", buf.data(), buf.size()), big.size());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), buf.begin()));
  EXPECT_EQ(buf[big.size()], 0xAA);  // nothing past the file

  std::fill(buf.begin(), buf.end(), 0xAA);
  EXPECT_EQ(reader_.ReadFile("DATA/BIG.BIN", buf.data(), 3000), 3000u);
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 3000, buf.begin()));
  EXPECT_EQ(buf[3000], 0xAA);

  EXPECT_EQ(reader_.ReadFile("DATA/BIG.BIN", buf.data(), 0), 0u);
  EXPECT_EQ(reader_.ReadFile("DATA/BIG.BIN", nullptr, 100), 0u);
  EXPECT_EQ(reader_.ReadFile("DATA/MISSING.BIN", buf.data(), 100), 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, GenIsoVolume, ::testing::Values("iso", "bin", "cue"));

// Hand-built cooked volumes.
class VolumeBuilder {
 public:
  explicit VolumeBuilder(size_t sectors) : img_(sectors * kUser, 0) {}

  void pvd(uint32_t root_lba, uint32_t root_size, const std::string& id, uint8_t type = 1) {
    uint8_t* s = sector(16);
    s[0] = type;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    std::memset(s + 40, ' ', 32);
    std::memcpy(s + 40, id.data(), std::min<size_t>(id.size(), 32));
    both32(s + 156 + 2, root_lba);
    both32(s + 156 + 10, root_size);
    s[156] = 34;
    s[156 + 25] = 2;
    s[156 + 32] = 1;
  }
  // A directory record at byte `at` of the image; returns its length. A
  // non-zero `length` overrides the computed record length.
  size_t record(size_t at, uint32_t lba, uint32_t size, bool dir, const std::string& id,
                uint8_t length = 0) {
    const size_t natural = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
    uint8_t* r = &img_[at];
    r[0] = length ? length : static_cast<uint8_t>(natural);
    both32(r + 2, lba);
    both32(r + 10, size);
    r[25] = dir ? 2 : 0;
    r[28] = 1;
    r[31] = 1;
    r[32] = static_cast<uint8_t>(id.size());
    std::memcpy(r + 33, id.data(), id.size());
    return r[0];
  }
  // File records from `at` up to exactly `until` (at least 34 bytes on);
  // returns how many were written.
  int filler(size_t at, size_t until) {
    int n = 0;
    while (until - at >= 42 + 34) at += record(at, 30, 1, false, "F" + std::to_string(1000000 + n++));
    record(at, 30, 1, false, "G", static_cast<uint8_t>(until - at));
    return n + 1;
  }
  // "." and ".." records at the start of a directory extent.
  size_t dots(uint32_t lba, uint32_t self, uint32_t parent) {
    size_t at = size_t{lba} * kUser;
    at += record(at, self, kUser, true, std::string(1, '\0'));
    at += record(at, parent, kUser, true, std::string(1, '\1'));
    return at;
  }
  void fill(uint32_t lba, const std::string& text) {
    std::memcpy(sector(lba), text.data(), text.size());
  }
  uint8_t* sector(uint32_t lba) { return &img_[size_t{lba} * kUser]; }
  std::vector<uint8_t>& image() { return img_; }

 private:
  static void both32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      p[i] = static_cast<uint8_t>(v >> (8 * i));
      p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  std::vector<uint8_t> img_;
};

class HandBuilt : public ::testing::Test {
 protected:
  bool open(VolumeBuilder& b) {
    EXPECT_TRUE(kestrom_write_file(dir_.file("v.iso"), b.image()));
    return reader_.Open(dir_.file("v.iso"));
  }
  TempDir dir_;
  PS1::ISOReader reader_;
};

TEST_F(HandBuilt, VolumeIdentifierDropsEverySpaceAndNul) {
  VolumeBuilder b(40);
  b.pvd(20, kUser, std::string("MY DISC \0X", 10));
  ASSERT_TRUE(open(b));
  EXPECT_EQ(reader_.GetVolumeID(), "MYDISCX");
}

TEST_F(HandBuilt, WrongDescriptorTypeOrSignatureMeansNoVolume) {
  for (int variant = 0; variant < 2; ++variant) {
    VolumeBuilder b(40);
    b.pvd(20, kUser, "MY DISC", variant == 0 ? 2 : 1);
    if (variant == 1) b.sector(16)[3] = 'X';  // "CDX01"
    b.dots(20, 20, 20);
    ASSERT_TRUE(open(b));
    EXPECT_EQ(reader_.GetVolumeID(), "");
    uint32_t lba = 1, size = 1;
    reader_.GetRootDirectory(&lba, &size);
    EXPECT_EQ(lba, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(reader_.ListFiles("").empty());
  }
}

TEST_F(HandBuilt, DirectoryContinuesAfterRecordsEndingAtASectorBoundary) {
  VolumeBuilder b(40);
  b.pvd(20, 2 * kUser, "V");
  const size_t at = b.dots(20, 20, 20);
  const int n = b.filler(at, 21 * kUser);  // records end exactly at the boundary
  b.record(21 * kUser, 31, 5, false, "NEXT.TXT;1");
  b.fill(31, "hello");
  ASSERT_TRUE(open(b));
  const auto entries = reader_.ListFiles("");
  ASSERT_EQ(entries.size(), static_cast<size_t>(n) + 1);
  EXPECT_EQ(entries[n - 1].name, "G");
  EXPECT_EQ(entries[n].name, "NEXT.TXT");
  uint8_t buf[16] = {};
  EXPECT_EQ(reader_.ReadFile("next.txt", buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
}

TEST_F(HandBuilt, ZeroPaddingSkipsToTheNextSector) {
  VolumeBuilder b(40);
  b.pvd(20, 3 * kUser, "V");
  size_t at = b.dots(20, 20, 20);
  b.record(at, 30, 1, false, "A.TXT;1");
  b.record(21 * kUser, 30, 1, false, "B.TXT;1");
  // The third sector starts with 0: the listing ends there.
  b.record(22 * kUser + 100, 30, 1, false, "C.TXT;1");
  ASSERT_TRUE(open(b));
  EXPECT_EQ(names(reader_.ListFiles("")), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(HandBuilt, RecordCrossingItsSectorEndsTheListing) {
  VolumeBuilder b(40);
  b.pvd(20, 2 * kUser, "V");
  const size_t at = b.dots(20, 20, 20);
  const size_t edge = 21 * kUser - 20;
  const int n = b.filler(at, edge);
  // A well-formed record except that 40 of its 60 bytes lie in the next
  // sector, and another record right after it.
  b.record(edge, 30, 1, false, "CROSS.TXT;1", 60);
  b.record(edge + 60, 30, 1, false, "AFTER.TXT;1");
  ASSERT_TRUE(open(b));
  const auto entries = reader_.ListFiles("");
  ASSERT_EQ(entries.size(), static_cast<size_t>(n));
  EXPECT_EQ(entries.back().name, "G");
}

TEST_F(HandBuilt, RecordRunningPastTheExtentEndsTheListing) {
  // The last sector of the extent (and of the image) ends with a record
  // whose length reaches past the buffer.
  VolumeBuilder b(21);
  b.pvd(20, kUser, "V");
  const size_t at = b.dots(20, 20, 20);
  const size_t edge = 21 * kUser - 40;
  const int n = b.filler(at, edge);
  b.record(edge, 19, 1, false, "EDGE", 250);
  ASSERT_TRUE(open(b));
  const auto entries = reader_.ListFiles("");
  ASSERT_EQ(entries.size(), static_cast<size_t>(n));
  EXPECT_EQ(entries.back().name, "G");
}

TEST_F(HandBuilt, IdentifierLongerThanItsRecordIsSkipped) {
  VolumeBuilder b(40);
  b.pvd(20, kUser, "V");
  size_t at = b.dots(20, 20, 20);
  const size_t bad = at;
  at += b.record(at, 30, 1, false, "LONGNAME.BIN;1");
  b.image()[bad + 32] = 200;  // identifier length far past the 48-byte record
  b.record(at, 30, 1, false, "FINE.BIN;1");
  ASSERT_TRUE(open(b));
  EXPECT_EQ(names(reader_.ListFiles("")), (std::vector<std::string>{"FINE.BIN"}));
}

TEST_F(HandBuilt, ForgedExtentsGiveEmptyListings) {
  struct Row {
    uint32_t lba, size;
  };
  for (const Row row : {Row{20, 0xFFFFF000u}, Row{5000, kUser}, Row{0xFFFFFFFFu, kUser}}) {
    VolumeBuilder b(40);
    b.pvd(row.lba, row.size, "V");
    b.dots(20, 20, 20);
    ASSERT_TRUE(open(b));
    EXPECT_TRUE(reader_.ListFiles("").empty()) << row.lba;
    PS1::ISOFileEntry e;
    EXPECT_FALSE(reader_.FindFile("ANY", e));
  }
}

TEST_F(HandBuilt, LoopingDirectoriesAndPathTablesDoNotTrapTheLookup) {
  VolumeBuilder b(40);
  b.pvd(20, kUser, "V");
  // A path table whose entries name each other as parents, referenced from
  // the descriptor (location at 140, size at 132).
  uint8_t* pvd = b.sector(16);
  pvd[132] = 20;
  pvd[140] = 18;
  const uint8_t table[] = {1, 0, 20, 0, 0, 0, 2, 0, 'A', 0,   // parent 2
                           1, 0, 20, 0, 0, 0, 1, 0, 'B', 0};  // parent 1
  std::memcpy(b.sector(18), table, sizeof table);
  size_t at = b.dots(20, 20, 20);
  at += b.record(at, 20, kUser, true, "LOOP");  // the root again
  at += b.record(at, 21, 0, true, "EMPTYSZ");   // size 0: read as one sector
  b.record(at, 30, 4, false, "FILE.TXT;1");
  b.record(21 * kUser, 30, 4, false, "INNER.TXT;1");
  b.fill(30, "loop");
  ASSERT_TRUE(open(b));

  PS1::ISOFileEntry e;
  ASSERT_TRUE(reader_.FindFile("LOOP/LOOP", e));
  EXPECT_TRUE(e.is_directory);
  EXPECT_EQ(e.lba, 20u);
  ASSERT_TRUE(reader_.FindFile("loop\\file.txt", e));
  EXPECT_FALSE(reader_.FindFile("LOOP/LOOP/FILE.TXT", e));
  EXPECT_EQ(names(reader_.ListFiles("LOOP")),
            (std::vector<std::string>{"EMPTYSZ", "FILE.TXT", "LOOP"}));
  EXPECT_EQ(names(reader_.ListFiles("EMPTYSZ")), (std::vector<std::string>{"INNER.TXT"}));
  uint8_t buf[8] = {};
  EXPECT_EQ(reader_.ReadFile("LOOP/FILE.TXT", buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "loop");
}

TEST_F(HandBuilt, FileRunningPastTheImageReadsWhatExists) {
  VolumeBuilder b(40);
  b.pvd(20, kUser, "V");
  const size_t at = b.dots(20, 20, 20);
  b.record(at, 39, 3 * kUser, false, "TAIL.BIN;1");
  std::memset(b.sector(39), 0x5A, kUser);
  ASSERT_TRUE(open(b));
  std::vector<uint8_t> buf(3 * kUser, 0);
  EXPECT_EQ(reader_.ReadFile("TAIL.BIN", buf.data(), buf.size()), kUser);
  EXPECT_EQ(buf[kUser - 1], 0x5A);
  EXPECT_EQ(buf[kUser], 0);
}

TEST(ISO9660Records, ParseDirectoryRecordRules) {
  uint8_t r[64] = {};
  PS1::ISOFileEntry e;
  r[0] = 32;
  EXPECT_FALSE(PS1::ISOReader::ParseDirectoryRecord(r, e));
  r[0] = 34;
  r[32] = 0;
  EXPECT_FALSE(PS1::ISOReader::ParseDirectoryRecord(r, e));  // empty identifier
  r[2] = 0x78;
  r[3] = 0x56;
  r[4] = 0x34;
  r[5] = 0x12;
  r[10] = 0x00;
  r[11] = 0x10;
  r[25] = 0x02;
  r[32] = 1;
  r[33] = 0;
  ASSERT_TRUE(PS1::ISOReader::ParseDirectoryRecord(r, e));
  EXPECT_EQ(e.name, ".");
  EXPECT_EQ(e.lba, 0x12345678u);
  EXPECT_EQ(e.size, 0x1000u);
  EXPECT_TRUE(e.is_directory);
  r[33] = 1;
  ASSERT_TRUE(PS1::ISOReader::ParseDirectoryRecord(r, e));
  EXPECT_EQ(e.name, "..");
  r[0] = 33 + 12 + 1;
  r[25] = 0;
  r[32] = 12;
  std::memcpy(r + 33, "README.TXT;1", 12);
  ASSERT_TRUE(PS1::ISOReader::ParseDirectoryRecord(r, e));
  EXPECT_EQ(e.name, "README.TXT");
  EXPECT_FALSE(e.is_directory);
  r[32] = 6;
  ASSERT_TRUE(PS1::ISOReader::ParseDirectoryRecord(r, e));
  EXPECT_EQ(e.name, "README");
  const uint8_t le[4] = {0x01, 0x02, 0x03, 0x84};
  EXPECT_EQ(PS1::ISOReader::Read733(le), 0x84030201u);
}

}  // namespace
