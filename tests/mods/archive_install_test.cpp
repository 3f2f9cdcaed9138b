// Installing mod package archives. The archives are written by
// zip_build.py with Python's zlib as the independent encoder; installed
// files are compared with their sources through sha256sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_packages_manager.h"
#include "tests/mods/manifest_test_util.h"

using namespace KestromV4;
using namespace mtest;

namespace {

namespace fs = std::filesystem;

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// One entry of the description zip_build.py reads; `extra` holds further
// JSON members (", \"flags\": 1").
std::string entry(const std::string& name, const std::string& method, const std::string& text,
                  const std::string& extra = "") {
  return "{\"name\": " + json_text(name) + ", \"method\": " + json_text(method) + ", \"text\": " + json_text(text) +
         extra + "}";
}
std::string file_entry(const std::string& name, const std::string& method, const std::string& path) {
  return "{\"name\": " + json_text(name) + ", \"method\": " + json_text(method) + ", \"file\": " + json_text(path) +
         "}";
}

// Archives to write, each its entries and its path; Python starts slowly,
// so one run writes them all.
using ZipJob = std::pair<std::vector<std::string>, std::string>;
void build_zips(const std::vector<ZipJob>& jobs) {
  const TempDir scratch;
  std::string desc = "{\"archives\": [";
  for (size_t j = 0; j < jobs.size(); ++j) {
    desc += (j ? ", " : "") + std::string("{\"out\": ") + json_text(jobs[j].second) + ", \"entries\": [";
    for (size_t i = 0; i < jobs[j].first.size(); ++i) desc += (i ? ", " : "") + jobs[j].first[i];
    desc += "]}";
  }
  desc += "]}";
  ASSERT_TRUE(kestrom_write_file(scratch.file("desc.json"), desc));
  const std::string command =
      "python3 '" + kestrom_source_path("tests/mods/zip_build.py") + "' '" + scratch.file("desc.json") + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
}
void build_zip(const std::vector<std::string>& entries, const std::string& out) { build_zips({{entries, out}}); }

std::string manifest(const std::string& version = "1.0.0") { return head_of("pkg", version, 5); }

// Everything under a folder, as relative names.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& item : fs::recursive_directory_iterator(folder, ec)) {
    names.push_back(fs::relative(item.path(), folder).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Text-like bytes: words repeated with variation, so that the encoder finds
// both literals and matches.
std::string text_like(size_t size) {
  static const char* kWords[] = {"sector", "frame ", "the ", "vertex ", "polygon\n", "0x1F ", "palette ", "cd "};
  std::string out;
  uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    out += kWords[(state >> 16) & 7];
  }
  out.resize(size);
  return out;
}

std::string binary_like(size_t size, uint32_t seed = 99) {
  std::string out(size, '\0');
  uint32_t state = seed;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return out;
}

class ArchiveInstall : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path root = dir.path() / "mods";
  std::string archive = dir.file("pkg.dorove");
  ModPackageManager store{root};

  std::string install(std::string* id = nullptr, std::string* version = nullptr) {
    std::string error;
    return store.install_archive(archive, id, version, &error) ? "" : error;
  }
  // True when no staging folder is left under the staging root.
  bool staging_empty() const { return tree(root / ".staging").empty(); }
};

TEST_F(ArchiveInstall, EveryEncodingInstallsFilesIdenticalToTheirSources) {
  const TempDir sources;
  kestrom_write_file(sources.file("manifest.toml"), manifest());
  kestrom_write_file(sources.file("text.txt"), text_like(300000));
  kestrom_write_file(sources.file("data.bin"), binary_like(70000));
  kestrom_write_file(sources.file("empty"), std::string());
  kestrom_write_file(sources.file("short"), std::string("abcabcabcabcabcabcabcabcabcabcabc"));
  const std::vector<std::string> files = {"manifest.toml", "text.txt", "data.bin", "empty", "short"};
  const std::vector<std::string> methods = {"stored", "fixed", "default", "handmade"};
  std::vector<ZipJob> jobs;
  for (const std::string& method : methods) {
    std::vector<std::string> entries = {entry("sub/", "directory", "")};
    for (const std::string& name : files) {
      entries.push_back(file_entry(name == "short" ? "sub/deeper/short" : name, method, sources.file(name)));
    }
    jobs.push_back({entries, sources.file(method + ".zip")});
  }
  build_zips(jobs);
  for (const std::string& method : methods) {
    SCOPED_TRACE(method);
    const TempDir work;
    const std::string zip = sources.file(method + ".zip");
    ModPackageManager fresh(work.path() / "mods");
    std::string id, version, error;
    ASSERT_TRUE(fresh.install_archive(zip, &id, &version, &error)) << error;
    EXPECT_EQ("pkg", id);
    EXPECT_EQ("1.0.0", version);
    const fs::path installed = work.path() / "mods" / "packages" / "pkg" / "1.0.0";
    ASSERT_EQ(1u, fresh.packages.count("pkg"));
    EXPECT_EQ(installed, fresh.packages["pkg"]["1.0.0"].folder);
    for (const std::string& name : files) {
      const std::string target = (installed / (name == "short" ? "sub/deeper/short" : name)).string();
      EXPECT_EQ(sha256sum_of_file(sources.file(name)), sha256sum_of_file(target)) << name;
    }
    EXPECT_TRUE(tree(work.path() / "mods" / ".staging").empty());
  }
}

// Each crafted archive next to a manifest that would install, with the
// message it must give; none leaves a staging folder or a package behind.
TEST_F(ArchiveInstall, CraftedArchivesAreRefusedWithTheirMessage) {
  const std::string data = text_like(5000);
  const std::string m = entry("manifest.toml", "stored", manifest());
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"encrypted directory", {m, entry("dir/", "directory", "", ", \"flags\": 1")},
       "encrypted ZIP entries are not supported"},
      {"method 12", {m, entry("a.bin", "stored", data, ", \"method_id\": 12")},
       "ZIP compression method is not supported"},
      {"stored sizes differ", {m, entry("a.bin", "stored", data, ", \"usize_delta\": 1")},
       "stored ZIP entry has inconsistent size"},
      {"stream one byte short", {m, entry("a.bin", "default", data, ", \"usize_delta\": 1")},
       "cannot inflate ZIP entry: a.bin"},
      {"stream one byte long", {m, entry("a.bin", "default", data, ", \"usize_delta\": -1")},
       "cannot inflate ZIP entry: a.bin"},
      {"fixed stream one byte long", {m, entry("a.bin", "fixed", data, ", \"usize_delta\": -1")},
       "cannot inflate ZIP entry: a.bin"},
      {"flipped CRC", {m, entry("a.bin", "default", data, ", \"crc_xor\": 1")}, "ZIP entry checksum failed: a.bin"},
      {"flipped CRC of a stored entry", {m, entry("a.bin", "stored", data, ", \"crc_xor\": 2147483648")},
       "ZIP entry checksum failed: a.bin"},
      {"manifest only in a folder", {entry("mod/manifest.toml", "stored", manifest())},
       "archive root does not contain manifest.toml"},
      {"a manifest directory", {entry("manifest.toml/", "directory", "")},
       "archive root does not contain manifest.toml"},
      {"backslash climb", {m, entry("a\\..\\..\\x", "stored", "x")}, "unsafe ZIP path: a/../../x"},
      {"drive", {m, entry("C:x", "stored", "x")}, "unsafe ZIP path: C:x"},
      {"parent", {m, entry("../x", "stored", "x")}, "unsafe ZIP path: ../x"},
      {"absolute", {m, entry("/x", "stored", "x")}, "unsafe ZIP path: /x"},
      {"leading backslash", {m, entry("\\x", "stored", "x")}, "unsafe ZIP path: /x"},
      {"dot", {m, entry(".", "stored", "x")}, "unsafe ZIP path: ."},
      {"empty name", {m, entry("", "stored", "x")}, "unsafe ZIP path: "},
      {"unsafe directory", {m, entry("../d/", "directory", "")}, "unsafe ZIP path: ../d/"},
      {"bad manifest", {entry("manifest.toml", "stored", "format_version = 5\n")},
       "manifest.toml: "},
  };
  std::vector<ZipJob> jobs;
  for (size_t i = 0; i < cases.size(); ++i) jobs.push_back({cases[i].entries, dir.file(std::to_string(i) + ".zip")});
  build_zips(jobs);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(store.install_archive(jobs[i].second, nullptr, nullptr, &error));
    if (c.message == "manifest.toml: ") {
      EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    } else {
      EXPECT_EQ(c.message, error);
    }
    EXPECT_TRUE(staging_empty());
    EXPECT_FALSE(fs::exists(root / "packages" / "pkg"));
    EXPECT_TRUE(store.packages.empty());
  }
}

TEST_F(ArchiveInstall, NamesThatNormaliseInsideThePackageAreExtracted) {
  build_zip({entry("manifest.toml", "stored", manifest()), entry("a/../x", "stored", "one"),
             entry(".\\y", "default", "two"), entry("x", "stored", "three")},
            archive);
  ASSERT_EQ("", install());
  const fs::path installed = root / "packages" / "pkg" / "1.0.0";
  // The later of two entries with one name wins.
  EXPECT_EQ(sha256sum_of_text("three"), sha256sum_of_file((installed / "x").string()));
  EXPECT_EQ(sha256sum_of_text("two"), sha256sum_of_file((installed / "y").string()));
  EXPECT_EQ((std::vector<std::string>{"manifest.toml", "x", "y"}), tree(installed));
}

TEST_F(ArchiveInstall, TheEndRecordIsFoundOrTheFileIsRefused) {
  kestrom_write_file(archive, std::string(21, 'P'));
  EXPECT_EQ("not a ZIP archive", install());
  kestrom_write_file(archive, std::string(22, '\0'));
  EXPECT_EQ("ZIP end record is missing", install());
  // An end record followed by a comment is sought backwards.
  build_zip({entry("manifest.toml", "stored", manifest())}, archive);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kestrom_read_file(archive, &bytes));
  const std::string comment = "a comment after the directory";
  bytes[bytes.size() - 2] = static_cast<uint8_t>(comment.size());
  bytes.insert(bytes.end(), comment.begin(), comment.end());
  kestrom_write_file(archive, bytes);
  EXPECT_EQ("", install());
  EXPECT_FALSE(fs::exists(archive + ".missing"));
  EXPECT_EQ("cannot open " + archive + ".missing",
            [&] {
              std::string error;
              store.install_archive(archive + ".missing", nullptr, nullptr, &error);
              return error;
            }());
}

TEST_F(ArchiveInstall, FourThousandNinetySixEntriesAreReadAndOneMoreIsRefused) {
  std::vector<std::string> entries = {entry("manifest.toml", "stored", manifest())};
  // One folder named again and again keeps the extraction short.
  for (int i = 1; i < 4096; ++i) entries.push_back(entry("d/", "directory", ""));
  std::vector<std::string> more = entries;
  more.push_back(entry("one-more/", "directory", ""));
  build_zips({{entries, archive}, {more, dir.file("more.zip")}});
  EXPECT_EQ("", install());
  EXPECT_TRUE(fs::is_directory(root / "packages" / "pkg" / "1.0.0" / "d"));
  std::string error;
  EXPECT_FALSE(store.install_archive(dir.file("more.zip"), nullptr, nullptr, &error));
  EXPECT_EQ("ZIP central directory is invalid", error);
}

// Only the declared sizes count for the limit: an archive declaring exactly
// 0x10000000 bytes passes it and fails later on its inconsistent entry.
TEST_F(ArchiveInstall, DeclaredSizesAreLimitedToTheirSum) {
  const std::string text = manifest();
  std::vector<ZipJob> jobs;
  for (const uint64_t extra : {uint64_t{0}, uint64_t{1}}) {
    const uint64_t declared = 0x10000000u - text.size() + extra;
    jobs.push_back({{entry("manifest.toml", "stored", text),
                     entry("big.bin", "stored", "tiny", ", \"usize\": " + std::to_string(declared))},
                    dir.file(std::to_string(extra) + ".zip")});
  }
  build_zips(jobs);
  for (const uint64_t extra : {uint64_t{0}, uint64_t{1}}) {
    std::string error;
    EXPECT_FALSE(store.install_archive(dir.file(std::to_string(extra) + ".zip"), nullptr, nullptr, &error));
    EXPECT_EQ(extra == 0 ? "stored ZIP entry has inconsistent size" : "expanded archive exceeds the size limit",
              error);
    EXPECT_TRUE(staging_empty());
  }
}

TEST_F(ArchiveInstall, AnUnsafeVersionLeavesNothingInsideOrOutsideTheStore) {
  const fs::path nested = dir.path() / "a" / "b" / "c" / "mods";
  ModPackageManager deep(nested);
  // Each version as written in TOML and as read.
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"1.0.0-x/../../../..", "1.0.0-x/../../../.."}, {"1.0.0-x\\\\y", "1.0.0-x\\y"}, {"1.0.0-a\\tb", "1.0.0-a\tb"}};
  const TempDir archives;
  std::vector<ZipJob> jobs;
  for (const auto& [toml, version] : versions) {
    jobs.push_back({{entry("manifest.toml", "stored", manifest(toml))}, archives.file(std::to_string(jobs.size()))});
  }
  build_zips(jobs);
  for (size_t i = 0; i < versions.size(); ++i) {
    const std::string& version = versions[i].second;
    SCOPED_TRACE(version);
    std::string error;
    EXPECT_FALSE(deep.install_archive(jobs[i].second, nullptr, nullptr, &error));
    EXPECT_EQ("unsafe package version: " + version, error);
    EXPECT_EQ((std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/c/mods", "a/b/c/mods/.staging"}),
              tree(dir.path()));
    EXPECT_TRUE(deep.packages.empty());
  }
}

TEST_F(ArchiveInstall, AVersionIsInstalledOnceAndALeftoverStagingFolderDoesNotBlock) {
  build_zip({entry("manifest.toml", "default", manifest())}, archive);
  std::string id, version;
  ASSERT_EQ("", install(&id, &version));
  EXPECT_EQ("package version is already installed", install());
  EXPECT_TRUE(staging_empty());
  EXPECT_EQ(1u, store.packages["pkg"].size());

  // A folder an earlier install left under the archive's CRC-32 (taken from
  // the trailer gzip writes, little-endian) is neither used nor removed.
  FILE* p = popen(("gzip -c '" + archive + "' | tail -c 8 | od -An -tu4 -N4 | tr -d ' '").c_str(), "r");
  ASSERT_NE(nullptr, p);
  char line[32] = {};
  ASSERT_NE(nullptr, fgets(line, sizeof line, p));
  pclose(p);
  const fs::path leftover = root / ".staging" / ("install-" + std::string(line, std::strlen(line) - 1));
  fs::create_directories(leftover);
  kestrom_write_file((leftover / "keep").string(), std::string("k"));
  const TempDir other_dir;
  fs::create_directories(other_dir.path() / "mods");
  fs::rename(leftover.parent_path(), other_dir.path() / "mods" / ".staging");
  ModPackageManager other(other_dir.path() / "mods");
  std::string error;
  EXPECT_TRUE(other.install_archive(archive, nullptr, nullptr, &error)) << error;
  EXPECT_TRUE(fs::exists(other_dir.path() / "mods" / "packages" / "pkg" / "1.0.0" / "manifest.toml"));
  EXPECT_TRUE(fs::exists(other_dir.path() / "mods" / ".staging" / leftover.filename() / "keep"));
}

// Archives Python's zipfile writes from files of mixed text and binary runs
// (zlib then ends compressed blocks anywhere in a byte and follows them with
// stored ones), checked by unzip -t first: every file installs as it was.
TEST_F(ArchiveInstall, ZipfileArchivesOfMixedEntriesInstallWhatUnzipAccepts) {
  const TempDir sources;
  ASSERT_TRUE(kestrom_write_file(sources.file("manifest.toml"), manifest()));
  std::vector<std::string> names = {"manifest.toml"};
  for (int i = 0; i < 8; ++i) {
    std::string mixed;
    for (int run = 0; run < 6; ++run) {
      mixed += text_like(1000 + 3000 * ((i + run) % 5));
      mixed += binary_like(20000 + 7 * i + 9000 * ((i * run) % 3), 1000 + 10 * i + run);
    }
    names.push_back("data/mixed" + std::to_string(i) + ".bin");
    fs::create_directories(sources.path() / "data");
    ASSERT_TRUE(kestrom_write_file(sources.file(names.back()), mixed));
  }
  std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=int(sys.argv[2])) as z:\n";
  for (const std::string& name : names) script += "    z.write('" + sources.file(name) + "', '" + name + "')\n";
  ASSERT_TRUE(kestrom_write_file(sources.file("make.py"), script));
  for (const int level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    const std::string zip = sources.file("mixed" + std::to_string(level) + ".zip");
    ASSERT_EQ(0, std::system(("python3 '" + sources.file("make.py") + "' '" + zip + "' " + std::to_string(level)).c_str()));
    ASSERT_EQ(0, std::system(("unzip -tq '" + zip + "' > /dev/null").c_str()));
    const TempDir work;
    ModPackageManager fresh(work.path() / "mods");
    std::string error;
    ASSERT_TRUE(fresh.install_archive(zip, nullptr, nullptr, &error)) << error;
    for (const std::string& name : names) {
      EXPECT_EQ(sha256sum_of_file(sources.file(name)),
                sha256sum_of_file((work.path() / "mods/packages/pkg/1.0.0" / name).string()))
          << name;
    }
  }
}

// Hostile archives: each is refused with the archive and the entry named
// once, the process lives on, the store is as it was, and the same store
// then installs a good archive.
TEST_F(ArchiveInstall, HostileArchivesAreRefusedAndTheStoreStaysAsItWas) {
  const TempDir sources;
  std::string deep = manifest() + "x = ";
  for (int i = 0; i < 10000; ++i) deep += "[";
  std::string tables = manifest() + "x = ";
  for (int i = 0; i < 10000; ++i) tables += "{a=";
  ASSERT_TRUE(kestrom_write_file(sources.file("deep.toml"), deep));
  ASSERT_TRUE(kestrom_write_file(sources.file("tables.toml"), tables));
  ASSERT_TRUE(kestrom_write_file(sources.file("huge.toml"), manifest() + "description = \"" + std::string(50u << 20, 'x') + "\"\n"));
  ASSERT_TRUE(kestrom_write_file(sources.file("latin1.toml"), manifest() + "author = \"J\xF6rg\"\n"));
  const std::string other = head_of("pkg", "6.6.6", 5);
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::string message;  // after "<archive>: " when it starts with "manifest.toml"
  };
  const std::vector<Case> cases = {
      {"nested arrays", {file_entry("manifest.toml", "default", sources.file("deep.toml"))},
       "manifest.toml: nested too deeply"},
      {"nested inline tables", {file_entry("manifest.toml", "default", sources.file("tables.toml"))},
       "manifest.toml: nested too deeply"},
      {"50 MiB manifest", {file_entry("manifest.toml", "default", sources.file("huge.toml"))},
       "manifest.toml: manifest is larger than 1 MiB"},
      {"not UTF-8", {file_entry("manifest.toml", "default", sources.file("latin1.toml"))},
       "manifest.toml: not UTF-8 text (byte " + std::to_string(manifest().size() + 11) + ")"},
      {"NUL in a name",
       {entry("manifest.toml", "stored", manifest()),
        "{\"name\": \"manifest.toml\\u0000evil\", \"method\": \"stored\", \"text\": " + json_text(other) + "}"},
       "unsafe ZIP path: manifest.toml\\x00evil"},
      {"control byte", {entry("manifest.toml", "stored", manifest()), "{\"name\": \"a\\u0001b\", \"text\": \"x\"}"},
       "unsafe ZIP path: a\\x01b"},
      {"DEL", {entry("manifest.toml", "stored", manifest()), "{\"name\": \"d\\u007f/\", \"method\": \"directory\"}"},
       "unsafe ZIP path: d\\x7F/"},
  };
  std::vector<ZipJob> jobs;
  for (size_t i = 0; i < cases.size(); ++i) jobs.push_back({cases[i].entries, dir.file(std::to_string(i) + ".zip")});
  jobs.push_back({{entry("manifest.toml", "default", manifest() + "x = \n")}, dir.file("syntax.zip")});
  jobs.push_back({{entry("manifest.toml", "default", manifest())}, archive});
  build_zips(jobs);
  std::vector<uint8_t> small;
  ASSERT_TRUE(kestrom_read_file(dir.file("0.zip"), &small));
  EXPECT_LT(small.size(), 1024u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(store.install_archive(jobs[i].second, nullptr, nullptr, &error));
    EXPECT_EQ(c.message.starts_with("manifest.toml") ? jobs[i].second + ": " + c.message : c.message, error);
    EXPECT_TRUE(staging_empty());
    EXPECT_FALSE(fs::exists(root / "packages"));
    EXPECT_TRUE(store.packages.empty());
  }
  // The parser's own message keeps its text, with the archive and entry
  // named once in place of the staging folder.
  std::string error;
  EXPECT_FALSE(store.install_archive(dir.file("syntax.zip"), nullptr, nullptr, &error));
  EXPECT_EQ(0u, error.rfind(dir.file("syntax.zip") + ": manifest.toml: TOML syntax error: ", 0)) << error;
  EXPECT_EQ(std::string::npos, error.find(".staging")) << error;
  EXPECT_TRUE(staging_empty());
  std::string id, version;
  ASSERT_EQ("", install(&id, &version));
  EXPECT_EQ("1.0.0", version);
  EXPECT_TRUE(staging_empty());
}

// The record install_archive leaves names the installed files, not the
// staging folder they were read from.
TEST_F(ArchiveInstall, TheInstalledRecordNamesTheInstalledFiles) {
  const std::string payload = "overlay bytes";
  const std::string payload_sha = sha256sum_of_text(payload);
  const std::string overlay_manifest = explicit_package(4) +
      "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 4096\nfile = \"data/o.bin\"\nsha256 = \"" +
      payload_sha + "\"\n";
  const std::string disc_manifest = head_of("disc", "1.0.0", 1) + "\n[[derived_disc]]\npatch = \"delta/game.vcdiff\"\n"
      "patch_sha256 = \"" + kDiscSha + "\"\noutput_size = 1000\noutput_sha256 = \"" + kDiscSha + "\"\n";
  build_zips({{{entry("manifest.toml", "default", overlay_manifest), entry("data/o.bin", "default", payload)}, archive},
              {{entry("manifest.toml", "default", disc_manifest), entry("delta/game.vcdiff", "stored", "delta")},
               dir.file("disc.zip")}});
  ASSERT_EQ("", install());
  std::string error;
  ASSERT_TRUE(store.install_archive(dir.file("disc.zip"), nullptr, nullptr, &error)) << error;
  const ModPackage& with_overlay = store.packages["pkg"]["1.0.0"];
  ASSERT_EQ(1u, with_overlay.overlay.size());
  EXPECT_EQ(root / "packages/pkg/1.0.0/data/o.bin", with_overlay.overlay[0].file);
  EXPECT_EQ(payload_sha, sha256sum_of_file(with_overlay.overlay[0].file.string()));
  const ModPackage& with_disc = store.packages["disc"]["1.0.0"];
  ASSERT_EQ(1u, with_disc.derived_disc.size());
  EXPECT_EQ(root / "packages/disc/1.0.0/delta/game.vcdiff", with_disc.derived_disc[0].patch);
  EXPECT_TRUE(fs::exists(with_disc.derived_disc[0].patch));
}

}  // namespace
