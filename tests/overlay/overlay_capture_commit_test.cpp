// Committing store versions: the content-addressed history, the generation
// guard, the addendum lines with persisted copies, and the failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "overlay/overlay_capture.h"
#include "overlay/overlay_capture_commit.h"
#include "overlay/overlay_capture_json.h"
#include "tests/overlay/capture_test_util.h"

namespace fs = std::filesystem;

namespace {

// Two store contents: one region of page 200, its first byte differing.
CaptureBuffers content(uint8_t first_byte) {
  // Page 200 starts at 200 * 0x1000 = 0xC8000, so the executed word, the entry and the changed
  // byte all lie at the start of that page. Two contents built here differ in one RAM byte and in
  // nothing else.
  CaptureBuffers b;
  b.page(200);
  b.executed(0xC8000);
  b.entered(0xC8000);
  b.ram[0xC8000] = first_byte;
  return b;
}

// The result is the signature of the content, or 0 when the commit failed, so tests compare it
// with python_signature or with 0. The generation is passed in by hand, which lets a test commit
// out of order.
uint64_t commit(const CaptureBuffers& b, uint64_t generation, const char* reason = "autocap") {
  return write_and_commit_snapshot(b.ram.data(), b.dispatch.data(), b.exec.data(), b.pages, reason, generation);
}

// Signatures appear in file names and addendum lines as sixteen upper-case digits with leading
// zeros, so 0x1A must become 000000000000001A to compare equal. The buffer holds those digits and
// the terminator.
std::string hex(uint64_t v) {
  char t[17];
  std::snprintf(t, sizeof t, "%016llX", (unsigned long long)v);
  return t;
}

// The store path and the history settings outlive a single test, so the fixture resets them on
// both sides of each test and points the store into a folder of its own.
class CaptureCommit : public testing::Test {
 protected:
  void SetUp() override {
    capture_store_reset_for_tests();
    // A fatal failure in SetUp skips the test body, so no test goes on to commit to some other
    // path.
    ASSERT_EQ(1, capture_store_set_path(store().c_str()));
  }
  // This runs before the member dir is destroyed, so the store no longer points into the folder by
  // then.
  void TearDown() override { capture_store_reset_for_tests(); }
  std::string store() const { return dir.file("overlay_captures.json"); }
  fs::path history() const { return dir.path() / "overlay_captures.json.d"; }
  // The addendum has a fixed name in the store's folder, while the history folder is named after
  // the store file with .d added.
  std::string addendum() const { return dir.file("overlay_captures.addendum.jsonl"); }
  // The signature of a content as Python computes it from the store file.
  std::string python_signature(const CaptureBuffers& b) {
    // The scratch store is written directly rather than committed, so working out the expected
    // signature adds no history file and no addendum line. It is removed again because tests look
    // at what is left in the folder.
    const std::string scratch = dir.file("scratch.json");
    EXPECT_EQ(1, write_json_snapshot(scratch.c_str(), b.ram.data(), b.dispatch.data(), b.exec.data(), b.pages,
                                     0x98000));
    const std::vector<std::string> out = capture_check({"fnv", scratch});
    fs::remove(scratch);
    // An empty string cannot equal the sixteen digits from hex, so a script that printed nothing
    // fails the comparison instead of reading past the end of the vector.
    return out.empty() ? std::string() : out[0];
  }
  std::vector<std::string> addendum_lines() { return capture_check({"addendum", addendum(), history().string()}); }
  TempDir dir;
};

TEST_F(CaptureCommit, SameContentTwiceGivesOneHistoryFileAndOneAddendumLine) {
  testing::internal::CaptureStdout();
  overlay_capture_configure_history(1, nullptr, "Big Game!");
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ("kestrom: durable overlay capture history enabled (" + dir.path().string() +
                "/overlay_captures.addendum.jsonl)\n",
            said);
  const CaptureBuffers a = content(0x11);
  const std::string h = python_signature(a);
  EXPECT_EQ(h, hex(commit(a, 1)));
  // The second commit has a higher generation and so is not held back as old; it has to be
  // recognised as a duplicate by its content.
  EXPECT_EQ(h, hex(commit(a, 2)));
  // Comparing the whole listing also catches a stray file left beside the history file.
  EXPECT_EQ(std::vector<std::string>{h + ".json"}, names_in(history()));
  EXPECT_EQ(read_text(store()), read_text((history() / (h + ".json")).string()));

  const std::vector<std::string> lines = addendum_lines();
  ASSERT_EQ(1u, lines.size());
  // The line gives the JSON keys in their order, then the values. The session ends in this
  // process's id because the commit runs in the test itself, and the sequence is 1.
  const std::regex line(
      "schema,game,session,sequence,reason,fnv64,captures \\| kestrom overlay capture addendum v1\\|Big_Game_\\|"
      "[0-9]{8}T[0-9]{6}Z-p" + std::to_string(getpid()) + "\\|1\\|autocap\\|" + h + "\\|captures=match");
  EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];

  // A different content is a new line with the next number.
  const CaptureBuffers b = content(0x22);
  const std::string hb = python_signature(b);
  EXPECT_EQ(hb, hex(commit(b, 3, "preserve-outgoing")));
  const std::vector<std::string> two = addendum_lines();
  ASSERT_EQ(2u, two.size());
  // The sequence counts logged lines, not generations: generation 3 is logged as number 2, because
  // the duplicate at generation 2 took no number.
  EXPECT_NE(std::string::npos, two[1].find("|2|preserve-outgoing|" + hb + "|captures=match")) << two[1];
  EXPECT_EQ(2u, names_in(history()).size());
}

TEST_F(CaptureCommit, AnOlderGenerationNeverReplacesANewerStore) {
  const CaptureBuffers newer = content(0x88);
  const CaptureBuffers older = content(0x77);
  const std::string h8 = python_signature(newer), h7 = python_signature(older);
  EXPECT_EQ(h8, hex(commit(newer, 8)));
  const std::string store8 = read_text(store());
  EXPECT_EQ(h7, hex(commit(older, 7)));  // written to the history all the same
  EXPECT_EQ(store8, read_text(store()));
  // Which signature sorts first is not known in advance, so min and max put the two expected names
  // in listing order.
  EXPECT_EQ((std::vector<std::string>{std::min(h7, h8) + ".json", std::max(h7, h8) + ".json"}), names_in(history()));
  EXPECT_EQ(std::vector<std::string>{}, temp_files_under(dir.path()));
}

TEST_F(CaptureCommit, OtherContentUnderTheSameSignatureTakesTheNextNumber) {
  const CaptureBuffers a = content(0x33);
  const std::string h = python_signature(a);
  // A file is planted under the name this content would take, so the commit has to compare bytes
  // and not just find the name in use.
  fs::create_directories(history());
  kestrom_write_file((history() / (h + ".json")).string(), std::string("other content\n"));
  // The number goes into the file name alone; the returned signature stays the plain one.
  EXPECT_EQ(h, hex(commit(a, 1)));
  // The numbered name comes first in the listing because '-' (0x2D) sorts before '.' (0x2E).
  EXPECT_EQ((std::vector<std::string>{h + "-1.json", h + ".json"}), names_in(history()));
  EXPECT_EQ(read_text(store()), read_text((history() / (h + "-1.json")).string()));
  // The same content again finds its file under the number.
  EXPECT_EQ(h, hex(commit(a, 2)));
  EXPECT_EQ(2u, names_in(history()).size());
}

TEST_F(CaptureCommit, PersistedCopiesAreNamedInVersion2Lines) {
  // The space and the quotes go into the addendum as part of a JSON string, so the line can be
  // parsed only if the path is escaped.
  const fs::path persist = dir.path() / "keep \"here\"";
  fs::create_directories(persist);
  testing::internal::CaptureStdout();
  overlay_capture_configure_history(1, persist.c_str(), "SLUS-00001");
  EXPECT_EQ("kestrom: durable overlay capture history enabled (" + addendum() + "; immutable dir=" +
                persist.string() + ")\n",
            testing::internal::GetCapturedStdout());
  const CaptureBuffers a = content(0x44);
  const std::string h = python_signature(a);
  ASSERT_EQ(h, hex(commit(a, 1)));
  const std::vector<std::string> names = names_in(persist);
  ASSERT_EQ(1u, names.size());
  // The name is built from game, session, sequence and signature, with the sequence padded to four
  // digits: 1 gives 0001.
  EXPECT_TRUE(std::regex_match(names[0], std::regex("SLUS-00001_[0-9]{8}T[0-9]{6}Z-p[0-9]+_0001_" + h + "\\.json")))
      << names[0];
  EXPECT_EQ(read_text(store()), read_text((persist / names[0]).string()));
  const std::vector<std::string> lines = addendum_lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u, lines[0].find("schema,game,session,sequence,reason,fnv64,snapshot | kestrom overlay capture "
                              "addendum v2|SLUS-00001|"))
      << lines[0];
  // Python has undone the JSON escapes by now, so the last field must equal the plain path, quotes
  // included.
  EXPECT_NE(std::string::npos, lines[0].find("|1|autocap|" + h + "|" + (persist / names[0]).string())) << lines[0];
}

TEST_F(CaptureCommit, AFailedPersistedCopyFallsBackToVersion1AndIsTriedAgain) {
  // A regular file where a folder is needed makes the copy fail for root as well, which permission
  // bits would not.
  const std::string blocked = dir.file("persist-is-a-file");
  kestrom_write_file(blocked, std::string("x"));
  testing::internal::CaptureStdout();
  overlay_capture_configure_history(1, blocked.c_str(), "");
  testing::internal::GetCapturedStdout();
  const CaptureBuffers a = content(0x55);
  testing::internal::CaptureStderr();
  const uint64_t h = commit(a, 1);
  commit(a, 2);
  const std::string err = testing::internal::GetCapturedStderr();
  // A failed copy does not fail the commit: the store and its signature still count.
  ASSERT_NE(0u, h);
  EXPECT_NE(std::string::npos, err.find("kestrom: failed to persist overlay capture snapshot " + blocked + "/UNKNOWN_"))
      << err;
  const std::vector<std::string> lines = addendum_lines();
  ASSERT_EQ(2u, lines.size());  // the copy failed, so the same content is logged again
  EXPECT_NE(std::string::npos, lines[0].find("addendum v1|UNKNOWN|")) << lines[0];
  // The retry gets number 2, unlike a duplicate after a successful commit, which is not logged.
  EXPECT_NE(std::string::npos, lines[1].find("|2|autocap|" + hex(h) + "|captures=match")) << lines[1];
}

TEST_F(CaptureCommit, AnAddendumWithoutAFinalLineFeedGetsOneFirst) {
  kestrom_write_file(addendum(), std::string("partial"));
  testing::internal::CaptureStdout();
  overlay_capture_configure_history(1, nullptr, "G");
  testing::internal::GetCapturedStdout();
  ASSERT_NE(0u, commit(content(0x66), 1));
  const std::string text = read_text(addendum());
  // Finding the text at position 0 shows that the old fragment is kept and that the new record
  // starts on a line of its own, where it can be parsed.
  EXPECT_EQ(0u, text.find("partial\n{\"schema\":\"kestrom overlay capture addendum v1\",\"game\":\"G\","));
  EXPECT_EQ('\n', text.back());
}

TEST_F(CaptureCommit, WithoutDurableHistoryNoAddendumIsWritten) {
  overlay_capture_configure_history(0, nullptr, "G");
  ASSERT_NE(0u, commit(content(0x67), 1));
  EXPECT_FALSE(fs::exists(addendum()));
  // Switching durable history off stops the addendum only; the history folder still receives its
  // file.
  EXPECT_EQ(1u, names_in(history()).size());
}

struct GameIdCase {
  const char* given;
  std::string expected;
};

TEST_F(CaptureCommit, GameIdsAreSanitisedAndCut) {
  // Letters, digits and the hyphen pass, and other bytes here become underscores one by one: the
  // last letter of the final case is two bytes in UTF-8 and so gives two underscores.
  for (const GameIdCase& c : {GameIdCase{"Big Game!", "Big_Game_"}, GameIdCase{"", "UNKNOWN"},
                              GameIdCase{nullptr, "UNKNOWN"}, GameIdCase{"SCUS-94163", "SCUS-94163"},
                              GameIdCase{"caf\xC3\xA9", "caf__"}}) {
    // Each round commits the same content at generation 1, so the previous round's files are
    // removed first and the search below can only find a line of this round.
    fs::remove(addendum());
    fs::remove_all(history());
    overlay_capture_configure_history(1, nullptr, c.given);
    ASSERT_NE(0u, commit(content(0x70), 1));
    EXPECT_NE(std::string::npos, read_text(addendum()).find("\"game\":\"" + c.expected + "\",")) << c.expected;
  }
  const std::string long_id(70, 'a');
  fs::remove(addendum());
  overlay_capture_configure_history(1, nullptr, long_id.c_str());
  ASSERT_NE(0u, commit(content(0x71), 2));
  // The closing quote in the searched text pins the length: of 70 characters exactly 63 remain.
  EXPECT_NE(std::string::npos, read_text(addendum()).find("\"game\":\"" + std::string(63, 'a') + "\","));
}

TEST(CaptureStorePath, TheAddendumLiesBesideTheStore) {
  struct Case {
    const char* store;
    const char* addendum;
  };
  // The last separator of either kind ends the folder, and a slash joins the addendum name to it.
  // With no separator the folder is "./". These folders need not exist, since only the printed
  // path is read.
  for (const Case& c : {Case{"overlay_captures.json", "./overlay_captures.addendum.jsonl"},
                        Case{"/a/b/c.json", "/a/b/overlay_captures.addendum.jsonl"},
                        Case{"a/b\\c.json", "a/b/overlay_captures.addendum.jsonl"},
                        Case{"a\\b/c.json", "a\\b/overlay_captures.addendum.jsonl"}}) {
    ASSERT_EQ(1, capture_store_set_path(c.store));
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, nullptr, "G");
    EXPECT_EQ(std::string("kestrom: durable overlay capture history enabled (") + c.addendum + ")\n",
              testing::internal::GetCapturedStdout());
  }
  capture_store_reset_for_tests();
}

TEST(CaptureStorePath, PathsLongerThan767BytesAreRefused) {
  // The slash and 766 letters make 767 bytes, the longest path accepted; one more letter gives the
  // 768 named in the message.
  const std::string ok = "/" + std::string(766, 'p');
  EXPECT_EQ(1, overlay_capture_set_path(ok.c_str()));
  EXPECT_EQ(ok, capture_store_path());
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, overlay_capture_set_path((ok + "q").c_str()));
  EXPECT_EQ("kestrom: overlay capture path is too long (768 bytes)\n", testing::internal::GetCapturedStderr());
  // A refused path leaves the previous one in force, whereas null or an empty string brings back
  // the default name.
  EXPECT_EQ(ok, capture_store_path());
  EXPECT_EQ(1, overlay_capture_set_path(nullptr));
  EXPECT_STREQ("overlay_captures.json", capture_store_path());
  EXPECT_EQ(1, overlay_capture_set_path(""));
  EXPECT_STREQ("overlay_captures.json", capture_store_path());
  overlay_capture_wait_pending();
}

// A store that cannot be committed: the commit fails, says why and leaves
// no temporary file behind.
struct FailureCase {
  // This becomes part of the test's name, for which googletest accepts letters, digits and
  // underscores.
  const char* name;
  // Being a plain function pointer, it takes lambdas without captures, so the folder is handed in
  // as an argument.
  void (*arrange)(const TempDir& dir);
  std::string store;  // relative to the folder
  // A regular expression for the whole of stderr, in which DIR stands for the temporary folder
  // known only at run time.
  std::string message;
};

class CaptureCommitFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CaptureCommitFailure, CountsAsNotWrittenAndLeavesNoTemporaryFiles) {
  const FailureCase& c = GetParam();
  TempDir dir;
  capture_store_reset_for_tests();
  // The obstacle must be in place before the commit, and the store path is set only afterwards.
  c.arrange(dir);
  const std::string store = dir.file(c.store);
  ASSERT_EQ(1, capture_store_set_path(store.c_str()));
  testing::internal::CaptureStdout();
  overlay_capture_configure_history(1, nullptr, "G");
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(0u, commit(content(0x10), 1));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string message = std::regex_replace(c.message, std::regex("DIR"), dir.path().string());
  EXPECT_TRUE(std::regex_search(err, std::regex(message))) << err;
  EXPECT_EQ(std::vector<std::string>{}, temp_files_under(dir.path()));
  // The addendum is enabled here, so its absence shows that a failed commit logs nothing.
  EXPECT_FALSE(fs::exists(dir.file("overlay_captures.addendum.jsonl")));
  capture_store_reset_for_tests();
}

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureCommitFailure,
    testing::Values(
        FailureCase{"HistoryFolderBlocked",
                    [](const TempDir& d) { kestrom_write_file(d.file("s.json.d"), std::string("x")); }, "s.json",
                    "^kestrom: ERROR: additive capture history write failed: DIR/s\\.json\\.d/[0-9A-F]{16}\\.json\\n$"},
        // Fault mended: the store keeps its old content, so the commit must
        // count as failed for the snapshot to be written again.
        FailureCase{"StoreCannotBeReplaced", [](const TempDir& d) { fs::create_directories(d.file("s.json")); },
                    "s.json", "^kestrom: ERROR: latest capture write failed: DIR/s\\.json\\n$"},
        FailureCase{"FolderCannotBeWritten",
                    [](const TempDir& d) {
                      fs::create_directories(d.file("ro"));
                      if (geteuid() == 0) {
                        // Permissions do not stop root: a file stands where the folder should be.
                        fs::remove(d.file("ro"));
                        kestrom_write_file(d.file("ro"), std::string("x"));
                      } else {
                        // Reading and searching the folder stay possible while creating a file in
                        // it is refused.
                        fs::permissions(d.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
                      }
                    },
                    "ro/s.json", "^$"}),
    [](const testing::TestParamInfo<FailureCase>& i) { return i.param.name; });

}  // namespace
