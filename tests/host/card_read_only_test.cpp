// A memory card file its user may not write is used read-only for the run:
// a ROM of ours writes a frame to the card in port 0, the card takes it in
// memory, the program says once that saves are not written, and at the end
// the file is as it was, byte for byte and mode for mode. The program runs
// as an unprivileged user, since root may replace any file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWritten = 0x600D;
constexpr uint32_t kNobody = 65534;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(CardReadOnly, AGuestWriteLeavesACardFileTheUserCannotWriteAsItWas) {
  Elf32Image elf;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("card_write", "elf"), &elf, &error)) << error;
  TempDir dir;
  const fs::path cards = dir.path() / "cards";
  fs::create_directory(cards);
  // The folders are open to the unprivileged user: only the file's own mode
  // stands in the way.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(cards, fs::perms::all);
  std::vector<uint8_t> image(131072);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string card = (cards / "card1.mcd").string();
  ASSERT_TRUE(kestrom_write_file(card, image));
  ASSERT_EQ(::chmod(card.c_str(), 0444), 0);

  const fs::path program = install_kestrom_copy(dir.path());
  const int port = debug_test_free_port();
  std::vector<std::string> args = {"--headless",    "--bios",      kestrom_fixture_path("card_write", "rom"),
                                   "--memcard-dir", cards.string(), "--debug-port",
                                   std::to_string(port)};
  fs::path run = program;
  if (geteuid() == 0) {
    args.insert(args.begin(), {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                               "--clear-groups", "--", program.string()});
    run = "/usr/bin/setpriv";
  }
  const KestromChild child = start_kestrom_child(run, args, {}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  uint32_t word = 0;
  if (wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:"}, 30000)) {
    // Polled a bounded number of times (about a minute unloaded), not
    // against the wall clock.
    for (int poll = 0; word == 0 && poll < 6000; ++poll) {
      const std::vector<uint8_t> w = debug_test_read_ram(port, elf.symbol("card_written"), 4);
      if (w.size() == 4) word = w[0] | w[1] << 8 | w[2] << 16 | (uint32_t)w[3] << 24;
      if (word == 0) usleep(10000);
    }
  }
  // Ended by SIGTERM, the program saves the cards on the way out.
  const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(word, kWritten) << std::hex << word << "\n" << r.out << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;

  std::vector<uint8_t> after;
  ASSERT_TRUE(kestrom_read_file(card, &after));
  EXPECT_TRUE(after == image) << "the card file changed";
  struct stat st {};
  ASSERT_EQ(::stat(card.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(count_of(r.err, "memory card: " + card + ": read-only; saves are not written\n"), 1u) << r.err;
  // No temporary file of the card was left (the second slot's new card is
  // written as usual).
  for (const fs::directory_entry& e : fs::directory_iterator(cards))
    EXPECT_NE(e.path().filename().string().rfind("card1.mcd.", 0), 0u) << e.path();
}
