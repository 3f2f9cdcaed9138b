// Fingerprints of a run with PSX_OVERLAY_FP_LOG on: the guest program's
// calls leave records whose CRCs Python recomputes with zlib from the logged
// registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "overlay/overlay_fingerprint.h"
#include "overlay/overlay_loader.h"
#include "tests/overlay/mips/overlay_diff_code.h"
#include "tests/overlay/overlay_shadow_fixture.h"
#include "tests/support/fixtures.h"

namespace {

// Checks every record of the file: its in and out CRCs against zlib's CRC-32
// of r1..r31, HI and LO packed little-endian. Prints the record count, the
// native records, the mismatches and whether the sequence numbers run on.
const char* const kCheckFile = R"(import json, struct, sys, zlib
recs = json.load(open(sys.argv[1]))
def crc(regs):
    words = [int(r, 16) for r in regs]
    return zlib.crc32(struct.pack('<33I', *(words[1:32] + words[32:34])))
bad = sum(1 for r in recs if crc(r['in_regs']) != int(r['in'], 16) or crc(r['out_regs']) != int(r['out'], 16))
native = sum(1 for r in recs if r['native'] == 1)
seq_ok = all(b['seq'] == a['seq'] + 1 for a, b in zip(recs, recs[1:]))
print(len(recs), native, bad, int(seq_ok))
)";

class Fingerprint : public ShadowMachine {
 protected:
  static void SetUpTestSuite() {
    setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    ShadowMachine::SetUpTestSuite();
  }
  TempDir dir_;
};

TEST_F(Fingerprint, TheFileOfARunParsesAndEveryCrcIsZlibsOfTheLoggedRegisters) {
  ASSERT_EQ(overlay_fp_enabled(), 1);
  put_loop_shard();
  run_program();
  const uint64_t n = overlay_fp_count();
  ASSERT_GT(n, 0u);
  const std::string path = dir_.file("fp.json");
  ASSERT_EQ(overlay_loader_write_fp_file(path.c_str()), (int)n);
  std::string text;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kestrom_read_file(path, &bytes));
  text.assign(bytes.begin(), bytes.end());
  EXPECT_EQ(text.substr(text.size() - 2), "]\n");

  ASSERT_TRUE(kestrom_write_file(dir_.file("check.py"), std::string(kCheckFile)));
  const std::string cmd = "python3 " + dir_.file("check.py") + " " + path + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char out[256] = {};
  const bool got = std::fgets(out, sizeof out, p) != nullptr;
  pclose(p);
  ASSERT_TRUE(got);
  // Every loop call ran natively (one record each); the divergent function
  // has no shard here and is logged after the interpreter ran it.
  unsigned long records = 0, native = 0, bad = 0, seq_ok = 0;
  ASSERT_EQ(std::sscanf(out, "%lu %lu %lu %lu", &records, &native, &bad, &seq_ok), 4) << out;
  EXPECT_EQ(records, (unsigned long)n);
  EXPECT_EQ(native, (unsigned long)OVERLAY_DIFF_CALLS);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(seq_ok, 1u);
}

TEST_F(Fingerprint, AFileThatCannotBeOpenedGivesMinusOne) {
  EXPECT_EQ(overlay_loader_write_fp_file(dir_.file("missing/fp.json").c_str()), -1);
}

}  // namespace
