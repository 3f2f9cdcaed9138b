// The derived disc build: the system's xdelta3 makes the image from a delta
// the test encodes with `xdelta3 -e -s`; scripts stand in for the decoder
// where a failure is wanted. Every case sets KESTROM_XDELTA3 (and PATH where
// it matters) itself and puts them back afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "debug/crash_trace.h"
#include "disc/iso_reader.h"
#include "host/mod_disc_reader.h"
#include "mods/derived_disc.h"
#include "platform/process.h"
#include "tests/disc/chd_fixtures.h"
#include "tests/mods/manifest_test_util.h"
#include "tests/support/fixtures.h"

namespace {

using KestromV4::ModResolution;
namespace fs = std::filesystem;

// Sets (or, given nullopt, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stock disc (a cue sheet over a .bin, in a folder whose name holds a
// blank), a changed copy of the same size, the delta between them from the
// system's xdelta3, and a plan naming their digests.
class DerivedDisc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mod_disc_reader_install(); }
  void SetUp() override {
    const fs::path disc_dir = dir_.path() / "my discs";
    fs::create_directories(disc_dir);
    stock_ = (disc_dir / "game one.bin").string();
    cue_ = (disc_dir / "game one.cue").string();
    changed_ = dir_.file("changed.bin");
    delta_ = dir_.file("pkg/disc.vcdiff");
    fs::create_directories(dir_.path() / "pkg");
    std::vector<uint8_t> bytes = cdimg::random_bytes(20 * 2352, 74);
    ASSERT_TRUE(kestrom_write_file(stock_, bytes));
    ASSERT_TRUE(kestrom_write_file(cue_, std::string("FILE \"game one.bin\" BINARY\n  TRACK 01 MODE2/2352\n")));
    for (size_t i = 1000; i < bytes.size(); i += 3001) bytes[i] ^= 0x5A;
    ASSERT_TRUE(kestrom_write_file(changed_, bytes));
    ASSERT_EQ(0, chdfix::run("xdelta3 -e -f -s '" + stock_ + "' '" + changed_ + "' '" + delta_ + "'"))
        << "xdelta3 is needed (scripts/setup-debian.sh installs it)";

    root_ = dir_.path() / "mods";
    plan_.ok = true;
    plan_.fingerprint = mtest::sha256sum_of_text("plan");
    ModResolution::DerivedDisc entry;
    entry.kind = "vcdiff";
    entry.patch = delta_;
    entry.patch_sha256 = mtest::sha256sum_of_file(delta_);
    entry.output_size = bytes.size();
    entry.output_sha256 = mtest::sha256sum_of_file(changed_);
    entry.package = "pkg";
    plan_.derived_discs.push_back(entry);
    cached_ = root_ / "cache" / (plan_.fingerprint + ".bin");
    sheet_ = root_ / "cache" / (plan_.fingerprint + ".cue");
  }

  // A decoder script with this body; its arguments are $1 to $7.
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) const {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(kestrom_write_file(path, "#!/bin/sh\n" + body + "\n"));
    chmod(path.c_str(), mode);
    return path;
  }

  // Builds with standard output captured into *out.
  bool build(fs::path& derived, std::string* error, std::string* out = nullptr) const {
    testing::internal::CaptureStdout();
    const bool ok = KestromV4::materialize_derived_disc(root_, cue_, plan_, derived, error);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return ok;
  }

  // Files in the cache folder whose names hold ".tmp.".
  std::vector<std::string> temporaries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "cache", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp.") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  void write_cached(const std::string& bytes) const {
    fs::create_directories(cached_.parent_path());
    ASSERT_TRUE(kestrom_write_file(cached_.string(), bytes));
  }

  TempDir dir_;
  std::string stock_, cue_, changed_, delta_;
  fs::path root_;
  fs::path cached_;
  fs::path sheet_;
  ModResolution plan_;
};

TEST_F(DerivedDisc, APlanWithoutADerivedDiscBuildsNothing) {
  plan_.derived_discs.clear();
  fs::path derived = "stale";
  std::string error;
  std::string out;
  EXPECT_TRUE(build(derived, &error, &out));
  EXPECT_EQ(fs::path(), derived);
  EXPECT_EQ("", out);
  EXPECT_FALSE(fs::exists(root_ / "cache"));
}

TEST_F(DerivedDisc, TheSystemDecoderBuildsTheImageAndTheCacheServesTheNextCommit) {
  const ScopedEnv no_override("KESTROM_XDELTA3", std::nullopt);
  fs::path derived;
  std::string error;
  std::string out;
  ASSERT_TRUE(build(derived, &error, &out)) << error;
  EXPECT_EQ(sheet_, derived) << "a cue sheet source is mounted through a sheet of its own";
  EXPECT_EQ("kestrom: building derived disc for pkg...\nkestrom: cached derived disc " + cached_.string() + "\n",
            out);
  EXPECT_EQ(mtest::sha256sum_of_file(changed_), mtest::sha256sum_of_file(cached_.string()));
  EXPECT_TRUE(temporaries().empty());
  EXPECT_EQ((std::vector<std::string>{"FILE \"" + cached_.filename().string() + "\" BINARY", "  TRACK 01 MODE2/2352"}),
            lines_of(sheet_.string()));
  // The digest is recorded beside the image as sha256sum writes it.
  EXPECT_EQ(0, chdfix::run("cd '" + cached_.parent_path().string() + "' && sha256sum -c --status '" +
                           cached_.filename().string() + ".sha256'"));

  // The cached image is used; the decoder is not run again.
  const ScopedEnv failing("KESTROM_XDELTA3", script("fail.sh", "exit 1"));
  fs::path again;
  ASSERT_TRUE(build(again, &error, &out)) << error;
  EXPECT_EQ(sheet_, again);
  EXPECT_EQ("", out);
}

// A cached image of the right size whose bytes no longer match the digest
// recorded when it was built (zeroed here) is built again; a rebuild that
// fails says why and mounts nothing.
TEST_F(DerivedDisc, ACachedImageThatNoLongerMatchesItsDigestIsRebuilt) {
  const ScopedEnv no_override("KESTROM_XDELTA3", std::nullopt);
  fs::path derived;
  std::string error, out;
  ASSERT_TRUE(build(derived, &error)) << error;
  write_cached(std::string(20 * 2352, '\0'));
  ASSERT_TRUE(build(derived, &error, &out)) << error;
  EXPECT_EQ(sheet_, derived);
  EXPECT_EQ("kestrom: derived disc cache " + cached_.string() +
                " does not match its recorded digest; rebuilding\nkestrom: building derived disc for pkg...\n"
                "kestrom: cached derived disc " + cached_.string() + "\n",
            out);
  EXPECT_EQ(mtest::sha256sum_of_file(changed_), mtest::sha256sum_of_file(cached_.string()));

  write_cached(std::string(20 * 2352, '\0'));
  const ScopedEnv failing("KESTROM_XDELTA3", script("fail.sh", "exit 1"));
  derived = "stale";
  EXPECT_FALSE(build(derived, &error));
  EXPECT_EQ("trusted xdelta3 decoder failed with exit code 1", error);
  EXPECT_EQ(fs::path(), derived);

  // A missing record is no proof either.
  const ScopedEnv decoder("KESTROM_XDELTA3", std::nullopt);
  ASSERT_TRUE(build(derived, &error)) << error;
  fs::remove(cached_.string() + ".sha256");
  ASSERT_TRUE(build(derived, &error, &out)) << error;
  EXPECT_NE(out.find("building derived disc"), std::string::npos) << out;
}

// A disc whose audio track lives in a file of its own keeps it: the derived
// sheet names the cached image for the data track and the audio file by its
// full path, with the source's track lines as they were.
TEST_F(DerivedDisc, TheDerivedSheetKeepsTheSourcesOtherTracks) {
  const ScopedEnv no_override("KESTROM_XDELTA3", std::nullopt);
  const fs::path audio = fs::path(stock_).parent_path() / "game one (Track 2).bin";
  ASSERT_TRUE(kestrom_write_file(audio.string(), cdimg::random_bytes(10 * 2352, 9)));
  ASSERT_TRUE(kestrom_write_file(cue_, std::string("FILE \"game one.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
                                                   "    INDEX 01 00:00:00\r\nFILE \"game one (Track 2).bin\" BINARY\r\n"
                                                   "  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n"
                                                   "    INDEX 01 00:00:05\r\n")));
  fs::path derived;
  std::string error;
  ASSERT_TRUE(build(derived, &error)) << error;
  EXPECT_EQ(sheet_, derived);
  EXPECT_EQ((std::vector<std::string>{"FILE \"" + cached_.filename().string() + "\" BINARY", "  TRACK 01 MODE2/2352",
                                      "    INDEX 01 00:00:00", "FILE \"" + audio.string() + "\" BINARY",
                                      "  TRACK 02 AUDIO", "    INDEX 00 00:00:00", "    INDEX 01 00:00:05"}),
            lines_of(sheet_.string()));
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(sheet_.string())) << reader.GetError();
  EXPECT_EQ(reader.TrackCount(), 2);
  EXPECT_TRUE(reader.TrackIsAudio(2));
  EXPECT_EQ(reader.TrackStartLBA(2), 25);
}

// A CHD source (data and audio, made by chdman from a .bin and .cue) is
// decoded to a raw image that the delta, made against the .bin, patches; the
// derived sheet gives the mounted disc the CHD's tracks.
TEST_F(DerivedDisc, ACompressedSourceIsDecodedFirstAndKeepsItsTracks) {
  const ScopedEnv no_override("KESTROM_XDELTA3", std::nullopt);
  fs::create_directories(dir_.path() / "chd");
  const chdfix::Disc disc = chdfix::write_disc(dir_.file("chd"), "mixed", chdfix::mixed_layout(150));
  const std::string chd = dir_.file("chd/mixed.chd");
  ASSERT_TRUE(chdfix::chdman_create(disc.cue_path, chd));
  std::vector<uint8_t> bytes = disc.bin;
  for (size_t i = 700; i < 20 * 2352; i += 2001) bytes[i] ^= 0xA5;
  const std::string changed = dir_.file("chd/changed.bin");
  ASSERT_TRUE(kestrom_write_file(changed, bytes));
  ASSERT_EQ(0, chdfix::run("xdelta3 -e -f -s '" + disc.bin_path + "' '" + changed + "' '" + delta_ + "'"));
  ModResolution::DerivedDisc& entry = plan_.derived_discs.front();
  entry.patch_sha256 = mtest::sha256sum_of_file(delta_);
  entry.output_size = bytes.size();
  entry.output_sha256 = mtest::sha256sum_of_file(changed);

  fs::path derived;
  std::string error;
  testing::internal::CaptureStdout();
  const bool ok = KestromV4::materialize_derived_disc(root_, chd, plan_, derived, &error);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(sheet_, derived);
  EXPECT_EQ(mtest::sha256sum_of_file(changed), mtest::sha256sum_of_file(cached_.string()));
  EXPECT_TRUE(temporaries().empty());
  PS1::ISOReader source, mounted;
  ASSERT_TRUE(source.Open(disc.cue_path)) << source.GetError();
  ASSERT_TRUE(mounted.Open(sheet_.string())) << mounted.GetError();
  ASSERT_EQ(mounted.TrackCount(), source.TrackCount());
  for (int32_t n = 1; n <= source.TrackCount(); ++n) {
    EXPECT_EQ(mounted.TrackIsAudio(n), source.TrackIsAudio(n)) << n;
    EXPECT_EQ(mounted.TrackStartLBA(n), source.TrackStartLBA(n)) << n;
    EXPECT_EQ(mounted.TrackPregapLBA(n), source.TrackPregapLBA(n)) << n;
  }
  EXPECT_EQ(mounted.GetSectorCount(), source.GetSectorCount());
}

TEST_F(DerivedDisc, TheDeltaIsCheckedOnEveryCommit) {
  write_cached(std::string(20 * 2352, 'x'));
  const struct {
    std::string name;
    std::string delta;  // empty: the file is removed
  } rows[] = {{"edited after packaging", "edited"}, {"missing", ""}};
  for (const auto& row : rows) {
    fs::remove(delta_);
    if (!row.delta.empty()) {
      ASSERT_TRUE(kestrom_write_file(delta_, row.delta));
    }
    fs::path derived = "stale";
    std::string error;
    EXPECT_FALSE(build(derived, &error)) << row.name;
    EXPECT_EQ("pkg: derived-disc patch checksum failed", error) << row.name;
    EXPECT_EQ(fs::path(), derived) << row.name;
  }
}

TEST_F(DerivedDisc, DecoderFailuresLeaveNoTemporaryOutput) {
  const struct {
    std::string name;
    std::string body;
    std::string message;
  } rows[] = {
      {"exit code 2", "exit 2", "trusted xdelta3 decoder failed with exit code 2"},
      {"output written, then exit 2", "cp \"$5\" \"$7\"; exit 2", "trusted xdelta3 decoder failed with exit code 2"},
      {"ended by SIGKILL", "kill -9 $$", "trusted xdelta3 decoder failed with exit code 137"},
      {"no output", "exit 0", "pkg: derived disc has the wrong output size"},
      {"short output", "head -c 100 \"$5\" > \"$7\"", "pkg: derived disc has the wrong output size"},
      {"stock bytes of the right size", "cp \"$5\" \"$7\"", "pkg: derived disc checksum failed"},
  };
  for (const auto& row : rows) {
    const ScopedEnv decoder("KESTROM_XDELTA3", script("decoder.sh", row.body));
    fs::path derived = "stale";
    std::string error;
    std::string out;
    EXPECT_FALSE(build(derived, &error, &out)) << row.name;
    EXPECT_EQ(row.message, error) << row.name;
    EXPECT_EQ("kestrom: building derived disc for pkg...\n", out) << row.name;
    EXPECT_EQ(fs::path(), derived) << row.name;
    EXPECT_TRUE(temporaries().empty()) << row.name;
    EXPECT_FALSE(fs::exists(cached_)) << row.name;
  }
}

TEST_F(DerivedDisc, TheDecoderGetsEachPathAsOneArgument) {
  const std::string args = dir_.file("args.txt");
  const ScopedEnv decoder("KESTROM_XDELTA3", script("decoder.sh", "printf '%s\\n' \"$@\" > '" + args + "'; exit 3"));
  fs::path derived;
  std::string error;
  EXPECT_FALSE(build(derived, &error));
  const std::string temporary =
      (root_ / "cache" / (plan_.fingerprint + ".tmp." + std::to_string(getpid()))).string();
  EXPECT_EQ((std::vector<std::string>{"-f", "-n", "-d", "-s", stock_, delta_, temporary}), lines_of(args));
}

TEST_F(DerivedDisc, TheDecoderIsTheOverrideElseXdelta3OnPath) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  const std::string named = dir_.file("named.sh");
  const std::string record = dir_.file("ran.txt");
  // A stand-in "xdelta3" on PATH that records the name it was started by.
  const std::string on_path = script("bin/xdelta3", "echo \"$0\" > '" + record + "'; exit 4");
  const std::string not_executable = script("plain.sh", "exit 0", 0644);
  const struct {
    std::string name;
    std::optional<std::string> override_value;
    std::string path;
    std::string message;
    std::string ran;  // what the started decoder recorded as $0
  } rows[] = {
      {"missing override", named, bin.string(),
       "this mod needs the trusted xdelta3 decoder, but it is missing: " + named, ""},
      {"override is a folder", bin.string(), bin.string(),
       "this mod needs the trusted xdelta3 decoder, but it is missing: " + bin.string(), ""},
      {"nothing on PATH", std::nullopt, dir_.file("empty"),
       "this mod needs the trusted xdelta3 decoder, but it is missing: xdelta3 on PATH", ""},
      {"found on PATH", std::nullopt, dir_.file("empty") + ":" + bin.string(),
       "trusted xdelta3 decoder failed with exit code 4", on_path},
      {"empty override means PATH", std::string(), bin.string(), "trusted xdelta3 decoder failed with exit code 4",
       on_path},
      {"override cannot run", not_executable, bin.string(), "cannot start trusted xdelta3 decoder (Permission denied)",
       ""},
  };
  for (const auto& row : rows) {
    fs::remove(record);
    const ScopedEnv decoder("KESTROM_XDELTA3", row.override_value);
    const ScopedEnv path("PATH", row.path);
    fs::path derived = "stale";
    std::string error;
    EXPECT_FALSE(build(derived, &error)) << row.name;
    EXPECT_EQ(row.message, error) << row.name;
    EXPECT_EQ(fs::path(), derived) << row.name;
    EXPECT_TRUE(temporaries().empty()) << row.name;
    if (row.ran.empty()) {
      EXPECT_FALSE(fs::exists(record)) << row.name;
    } else {
      EXPECT_EQ(std::vector<std::string>{row.ran}, lines_of(record)) << row.name;
    }
  }
}

TEST_F(DerivedDisc, CacheAndSourceProblemsAreReported) {
  const ScopedEnv decoder("KESTROM_XDELTA3", script("fail.sh", "exit 1"));
  std::string error;
  fs::path derived;
  // The mods root is a file, so its cache folder cannot be made.
  ASSERT_TRUE(kestrom_write_file(root_.string(), std::string("file")));
  EXPECT_FALSE(build(derived, &error));
  EXPECT_EQ(0u, error.rfind("cannot create derived-disc cache: ", 0)) << error;
  EXPECT_GT(error.size(), std::string("cannot create derived-disc cache: ").size());
  fs::remove(root_);

  // A cue sheet without a source file.
  ASSERT_TRUE(kestrom_write_file(cue_, std::string("REM no file\n")));
  EXPECT_FALSE(build(derived, &error));
  EXPECT_EQ("disc CUE has no source file: " + cue_, error);
  EXPECT_EQ(fs::path(), derived);
}

TEST_F(DerivedDisc, AnImageThatCannotBePublishedIsReportedAndRemoved) {
  const ScopedEnv no_override("KESTROM_XDELTA3", std::nullopt);
  // A folder with something in it holds the cached image's name.
  fs::create_directories(cached_ / "inside");
  fs::path derived;
  std::string error;
  EXPECT_FALSE(build(derived, &error));
  EXPECT_EQ("cannot publish derived-disc cache: " + std::make_error_code(std::errc::is_a_directory).message(), error);
  EXPECT_EQ(fs::path(), derived);
  EXPECT_TRUE(temporaries().empty());
}

// A kestrom ended by SIGTERM while the decoder runs takes the decoder's whole
// process group with it: the build runs in a child process with the
// program's termination handling, and the decoder leaves a process behind in
// its group.
TEST_F(DerivedDisc, ATerminationSignalWhileDecodingEndsTheDecodersGroup) {
  const std::string pids = dir_.file("pids.txt");
  const std::string body = "sleep 60 & echo $! > '" + pids + ".tmp'; echo $$ >> '" + pids + ".tmp'; mv '" + pids +
                           ".tmp' '" + pids + "'; wait";
  const ScopedEnv decoder("KESTROM_XDELTA3", script("slow.sh", body));
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The termination handling writes its report into the working folder.
    if (chdir(dir_.path().c_str()) != 0) _exit(3);
    std::atexit(plat_process_end_children);
    psx_crash_trace_install_handlers();
    fs::path derived;
    std::string error;
    KestromV4::materialize_derived_disc(root_, cue_, plan_, derived, &error);
    // The signal's handler has ended the decoder, so the build fails; wait
    // for the exit the signal asked for, as the program's entry does (when
    // the exit has not been asked for yet, this one ends the process).
    psx_soft_exit_settle();
    _exit(4);
  }
  std::vector<std::string> started;
  for (int waited = 0; waited < 20000 && started.size() != 2; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    started = lines_of(pids);
  }
  ASSERT_EQ(2u, started.size());
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // The signal's exit (0) or the failed build's (4), whichever came first.
  EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 4)) << status;
  // Both processes of the group end (a zombie left to the system's reaper counts as ended).
  for (const std::string& text : started) {
    const pid_t pid = static_cast<pid_t>(std::stol(text));
    bool ended = false;
    for (int waited = 0; waited < 5000 && !ended; waited += 10) {
      std::ifstream stat("/proc/" + text + "/stat");
      std::string skip, state;
      ended = !(stat >> skip) || kill(pid, 0) != 0 || (std::getline(stat, skip, ')') && stat >> state && state == "Z");
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "process " << pid << " still runs";
  }
}

}  // namespace
