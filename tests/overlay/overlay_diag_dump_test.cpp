// The loader's JSON dumps, read back by Python's json module: each with a
// buffer that holds everything and with one too small for every record, which
// must still give closed JSON with fewer records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "overlay/overlay_candidates.h"
#include "overlay/overlay_diag_dump.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_region_load.h"
#include "tests/overlay/mips/overlay_diff_code.h"
#include "tests/overlay/overlay_shadow_fixture.h"
#include "tests/support/fixtures.h"

namespace {

// Loads each file named on the command line with json and prints, per file,
// the number of items of its list: the records, the regs, the recent calls,
// the candidates or the entries.
const char* const kCountItems = R"(import json, sys
out = []
for name in sys.argv[1:]:
    v = json.load(open(name))
    if isinstance(v, list):
        out.append(len(v))
    else:
        key = [k for k in ('records', 'regs', 'recent', 'entries') if k in v][0]
        out.append(len(v[key]))
print(' '.join(str(n) for n in out))
)";

std::string run_python(const TempDir& dir, const std::vector<std::string>& files) {
  const std::string script = dir.file("count.py");
  if (!kestrom_write_file(script, std::string(kCountItems))) return "NO_SCRIPT";
  std::string cmd = "python3 " + script;
  for (const std::string& f : files) cmd += " " + f;
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "NO_PYTHON";
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

using DumpFn = int (*)(char*, int);

class DiagDump : public ShadowMachine {
 protected:
  // Writes the dump made with a buffer of size into a file; its length in *n.
  std::string dump(const char* name, DumpFn fn, int size, int* n) {
    std::vector<char> buf((size_t)size + 16, '#');
    *n = fn(buf.data(), size);
    EXPECT_GE(*n, 0);
    EXPECT_LT(*n, size) << name;
    EXPECT_EQ(buf[(size_t)*n], '\0') << name;
    EXPECT_EQ(buf[(size_t)size], '#') << name << ": nothing written past the buffer";
    const std::string path = dir_.file(name);
    kestrom_write_file(path, std::string(buf.data(), (size_t)*n));
    return path;
  }
  TempDir dir_;
};

uint32_t s_at = 0;
int candidates_at(char* b, int n) { return overlay_loader_dump_candidates_at(s_at, b, n); }
int lazy_at(char* b, int n) { return overlay_loader_dump_lazy_at(s_at, b, n); }

TEST_F(DiagDump, EveryDumpParsesWhetherTheBufferHoldsAllOrLess) {
  // A gcc and a tcc build of the loop shard (two candidates and two lazy
  // entries at one entry), native calls in the ring, and 16 divergence
  // records of the diff shard.
  overlay_fixture_put_code();
  put_words(overlay_wrong_code());
  cache_.put_shard("gcc", "00100000_00000001.so", OVERLAY_TEST_SHARD_LOOP_TAG1, overlay_fixture_manifest());
  cache_.put_shard("tcc", "00100000_00000001.so", OVERLAY_TEST_SHARD_LOOP_TAG2, overlay_fixture_manifest());
  put_diff_shard({overlay_wrong_code()});
  start_loader();
  for (int k = 0; k < 20; k++) ASSERT_EQ(dispatch(kLoopEntry, 1, 1 + k % 3), 1);
  ASSERT_EQ(try_load_region(kLoopEntry & 0x1FFFFFFFu), 1) << "the tcc build beside the gcc one";
  ASSERT_EQ(dispatch(kDataFirstEntry), 1);
  overlay_loader_set_diff_mode(1);
  overlay_shadow_set_diff_addr(OVERLAY_WRONG_ADDR);
  for (int k = 0; k < 20; k++) {
    ASSERT_EQ(dispatch(OVERLAY_WRONG_ADDR, 100u + k, 1), 1);
    overlay_candidate_edit(candidate_at(OVERLAY_WRONG_ADDR))->device_touch = 0;
  }
  ASSERT_EQ(overlay_shadow_divergence_count(), 16);
  s_at = kLoopEntry;
  // The ring keeps every native call of the process (21 of them are ours).
  int ring_items = 0;
  while (ring_items < 16384 && overlay_native_ring_record((uint32_t)ring_items).sequence != 0) ring_items++;
  ASSERT_GE(ring_items, 21);

  struct Row {
    const char* name;
    DumpFn fn;
    int full_items;
  };
  const Row rows[] = {
      {"shadow", overlay_loader_dump_shadow, 16},
      {"detail", overlay_loader_dump_shadow_detail, 1},
      {"ring", overlay_loader_dump_native_ring, ring_items},
      {"candidates", overlay_loader_dump_candidates, 7},
      {"candidates_at", candidates_at, 2},
      {"lazy_at", lazy_at, 2},
  };
  std::vector<std::string> files;
  std::string expected_full, expected_cut;
  std::vector<int> full_len;
  for (const Row& row : rows) {
    int n = 0;
    files.push_back(dump((std::string(row.name) + ".json").c_str(), row.fn, 1 << 20, &n));
    full_len.push_back(n);
    expected_full += (expected_full.empty() ? "" : " ") + std::to_string(row.full_items);
  }
  EXPECT_EQ(run_python(dir_, files), expected_full);

  // Half the length the full text needed: fewer items, still closed (the
  // detail keeps its closing part and drops the register).
  std::vector<std::string> cut;
  for (size_t i = 0; i < std::size(rows); i++) {
    int n = 0;
    const int size = full_len[i] / 2 > 120 ? full_len[i] / 2 : full_len[i] - 1;
    cut.push_back(dump((std::string(rows[i].name) + ".cut.json").c_str(), rows[i].fn, size, &n));
    EXPECT_LT(n, full_len[i]) << rows[i].name;
  }
  const std::string counts = run_python(dir_, cut);
  std::vector<int> got;
  for (size_t pos = 0; pos < counts.size();) {
    const size_t end = counts.find(' ', pos);
    got.push_back(std::atoi(counts.substr(pos, end - pos).c_str()));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  ASSERT_EQ(got.size(), std::size(rows)) << counts;
  for (size_t i = 0; i < std::size(rows); i++) EXPECT_LT(got[i], rows[i].full_items) << rows[i].name;
}

}  // namespace
