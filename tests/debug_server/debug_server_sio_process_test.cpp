// The serial-port and memory-card commands of the kestrom program while a
// guest of ours (card_peek) polls the pad once and reads frame 5 of a card
// file the test wrote. Expected values come from the file's bytes and the
// card's exchange as the protocol defines it, never from our own output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/served_guest.h"
#include "tests/support/elf32.h"

namespace {

constexpr uint32_t kCardBytes = 131072;
constexpr uint32_t kFrame = 5;

std::string hex2(uint32_t v) {
  char b[8];
  snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
  return b;
}

// A JSON list of quoted hex2 texts, as Python's json.dumps writes it.
std::string hex_list(const std::vector<uint8_t>& bytes) {
  std::string s = "[";
  for (size_t i = 0; i < bytes.size(); i++) s += (i ? ", \"" : "\"") + hex2(bytes[i]) + "\"";
  return s + "]";
}

// Card file bytes: "MC" (a formatted card's magic), then a pattern that
// gives every frame different bytes.
std::vector<uint8_t> card_image() {
  std::vector<uint8_t> img(kCardBytes);
  for (uint32_t i = 0; i < kCardBytes; i++) img[i] = (uint8_t)(i * 31 + 7 + (i >> 7) * 3);
  img[0] = 'M';
  img[1] = 'C';
  return img;
}

class CardGuest : public ServedGuest {
 protected:
  void SetUp() override {
    image_ = card_image();
    FILE* f = fopen(dir_.file("card1.mcd").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(image_.data(), 1, image_.size(), f), image_.size());
    fclose(f);
    std::string error;
    ASSERT_TRUE(elf32_read(kestrom_fixture_path("card_peek", "elf"), &elf_, &error)) << error;
    const std::filesystem::path program = install_kestrom_copy(dir_.path());
    port_ = debug_test_free_port();
    child_ = start_kestrom_child(program,
                                 {"--headless", "--bios", kestrom_fixture_path("card_peek", "rom"), "--debug-port",
                                  std::to_string(port_), "--memcard-dir", dir_.path()},
                                 {}, dir_.path());
    ASSERT_GE(child_.pid, 0) << child_.error;
    const std::string listening = "kestrom: debug server LISTENING on 127.0.0.1:" + std::to_string(port_);
    up_ = wait_for_child_output(child_, {listening}, 30000);
    ASSERT_TRUE(up_) << "the server did not start";
    uint32_t done = 0;
    ASSERT_TRUE(wait_word(elf_.symbol("card_done"), [](uint32_t v) { return v == 1; }, &done)) << done;
  }
  std::string js(const std::string& answer, const std::string& expr) { return answer_json(dir_, answer, expr); }
  std::vector<uint8_t> frame_bytes() const {
    return std::vector<uint8_t>(image_.begin() + kFrame * 128, image_.begin() + kFrame * 128 + 128);
  }
  uint8_t frame_checksum() const {
    uint8_t x = 0x00 ^ (uint8_t)kFrame;
    for (uint8_t b : frame_bytes()) x ^= b;
    return x;
  }

  std::vector<uint8_t> image_;
  Elf32Image elf_;
};

TEST_F(CardGuest, ReadSummaryAndDataWriteShowTheFrameAndTheStoredByte) {
  const std::vector<uint8_t> frame = frame_bytes();
  char peek[40] = {0};
  for (int i = 0; i < 16; i++) snprintf(peek + 2 * i, 3, "%02X", frame[i]);

  const std::string summary = ask("{\"cmd\":\"card_read_summary\",\"id\":3}");
  ASSERT_EQ(js(summary, "[d['ok'], d['count'], d['cap']]"), "[true, 1, 32]") << summary;
  EXPECT_EQ(js(summary, "[d['entries'][0][k] for k in ('seq', 'slot', 'cmd', 'sector', 'checksum', 'data_idx', "
                        "'dest_ram', 'data_peek')]"),
            "[0, 0, \"0x52\", 5, \"" + hex2(frame_checksum()) + "\", 128, \"0x00000000\", \"" + peek + "\"]");

  const std::string writes = ask("{\"cmd\":\"card_data_writes\",\"id\":4}");
  char addr[16];
  snprintf(addr, sizeof addr, "0x%08X", elf_.symbol("card_byte") & 0x1FFFFFu);  // the bus reports RAM offsets
  char value[16];
  snprintf(value, sizeof value, "0x%08X", frame_checksum());
  EXPECT_EQ(js(writes, "[d['total_seq'], d['avail'], d['count']]"), "[1, 1, 1]") << writes;
  // Armed by the checksum byte, read while the card stood in its last read state.
  EXPECT_EQ(js(writes, "[d['entries'][0][k] for k in ('seq', 'addr', 'value', 'width', 'mc_state', 'mc_idx', 'slot')]"),
            std::string("[0, \"") + addr + "\", \"" + value + "\", 1, 12, 128, 0]");

  // Both reset answers end with an empty line, and empty their records.
  EXPECT_EQ(ask("{\"cmd\":\"card_read_summary_reset\",\"id\":5}"), "{\"id\":5,\"ok\":true}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"card_data_writes_reset\",\"id\":6}"), "{\"id\":6,\"ok\":true}\n\n");
  EXPECT_EQ(js(ask("{\"cmd\":\"card_read_summary\",\"id\":7}"), "[d['count'], d['entries']]"), "[0, []]");
  EXPECT_EQ(js(ask("{\"cmd\":\"card_data_writes\",\"id\":8}"), "[d['total_seq'], d['avail'], d['entries']]"),
            "[0, 0, []]");
}

TEST_F(CardGuest, TransactionAndBusTraceShowTheExchanges) {
  // The read of frame 5 as the card answers it: address, command, two ID
  // bytes, sector, command acknowledge, sector echo, 128 data bytes,
  // checksum, end byte 'G'. A fresh card's flag byte is 0x08.
  const std::vector<uint8_t> frame = frame_bytes();
  std::vector<uint8_t> tx = {0x81, 0x52, 0x00, 0x00, 0x00, kFrame, 0x00, 0x00, 0x00, 0x00};
  std::vector<uint8_t> rx = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, kFrame};
  for (int i = 0; i < 128; i++) tx.push_back(0x00), rx.push_back(frame[i]);
  tx.push_back(0x00), rx.push_back(frame_checksum());
  tx.push_back(0x00), rx.push_back(0x47);

  const std::string txns = ask("{\"cmd\":\"card_txn_dump\",\"id\":9}");
  ASSERT_EQ(js(txns, "[d['ok'], d['total_closed'], d['open'], d['slot_filter'], d['count'], d['emitted']]"),
            "[true, 1, false, -1, 1, 1]")
      << txns;
  EXPECT_EQ(js(txns, "[d['entries'][0][k] for k in ('slot', 'cmd', 'sector', 'bytes', 'end_reason', 'live')]"),
            "[0, \"0x52\", \"0x0005\", 140, \"success\", false]");
  EXPECT_EQ(js(txns, "d['entries'][0]['tx']"), hex_list(tx));
  EXPECT_EQ(js(txns, "d['entries'][0]['rx']"), hex_list(rx));
  // Slot 1 filtered out: the header keeps the count, nothing is printed.
  EXPECT_EQ(js(ask("{\"cmd\":\"card_txn_dump\",\"slot\":1,\"id\":10}"), "[d['count'], d['emitted'], d['entries']]"),
            "[1, 0, []]");

  const std::string trace = ask("{\"cmd\":\"sio_trace\",\"count\":1000,\"id\":11}");
  // Pad poll (5 bytes) and card read (140 bytes).
  EXPECT_EQ(js(trace, "[d['total'], d['count']]"), "[145, 145]") << trace.substr(0, 300);
  EXPECT_EQ(js(trace, "[e['tx'] for e in d['entries'][:5]]"), "[\"0x01\", \"0x42\", \"0x00\", \"0x00\", \"0x00\"]");
  EXPECT_EQ(js(trace, "[e['tx'] for e in d['entries'][5:7]]"), "[\"0x81\", \"0x52\"]");
  EXPECT_EQ(js(trace, "[e['seq'] for e in d['entries']] == list(range(145))"), "true");
  // The window around byte 100: 92..116.
  EXPECT_EQ(js(ask("{\"cmd\":\"sio_trace_window\",\"seq\":100,\"id\":12}"),
               "[d['oldest'], d['emitted'], d['entries'][0]['seq'], d['entries'][-1]['seq']]"),
            "[0, 25, 92, 116]");
  EXPECT_EQ(js(ask("{\"cmd\":\"sio_trace_window\",\"seq\":153,\"id\":13}"), "[d['emitted'], d['entries']]"),
            "[0, []]");

  const std::string state = ask("{\"cmd\":\"sio_state\",\"id\":14}");
  EXPECT_EQ(js(state, "[d['mc_probes'], d['mc_cmds'], d['mc_reads'], d['mc_read_done'], d['tx_writes']]"),
            "[1, 1, 1, 1, 145]")
      << state;
}

TEST_F(CardGuest, CardImageDumpAndStatus) {
  const std::string tail = ask("{\"cmd\":\"card_buffer_dump\",\"offset\":131000,\"len\":256,\"id\":15}");
  std::string want;
  for (uint32_t i = kCardBytes - 72; i < kCardBytes; i++) {
    char b[4];
    snprintf(b, sizeof b, "%02x", image_[i]);
    want += b;
  }
  EXPECT_EQ(js(tail, "[d['slot'], d['offset'], d['len'], d['hex']]"), "[0, 131000, 72, \"" + want + "\"]") << tail;
  struct Bad {
    const char* keys;
    const char* error;
  };
  const Bad bad[] = {
      {"\"slot\":2", "bad slot"},
      {"\"offset\":131073", "bad offset"},
      {"\"len\":0", "bad len"},
      {"\"offset\":131072", "slot empty or read failed"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(ask(std::string("{\"cmd\":\"card_buffer_dump\",") + b.keys + ",\"id\":16}"),
              std::string("{\"id\":16,\"ok\":false,\"error\":\"") + b.error + "\"}\n")
        << b.keys;
  }
  const std::string status = ask("{\"cmd\":\"mc_status\",\"id\":17}");
  EXPECT_EQ(js(status, "[d['slot0']['present'], d['slot0']['magic'], d['slot0']['magic_hex'], "
                       "d['slot0']['path'].endswith('card1.mcd')]"),
            "[true, \"MC\", \"4D43\", true]")
      << status;
  // Slot 2 had no file: the program created it formatted.
  EXPECT_EQ(js(status, "[d['slot1']['present'], d['slot1']['magic'], d['slot1']['path'].endswith('card2.mcd')]"),
            "[true, \"MC\", true]");
}

TEST_F(CardGuest, ListAnswersKeepTheirLineLayout) {
  struct Layout {
    const char* request;
    char kind;  // 'L' comma lines, 'P' leading commas, 'S' one line plus an empty one
  };
  const Layout layouts[] = {
      {"{\"cmd\":\"sio_trace\",\"count\":4,\"id\":20}", 'L'},
      {"{\"cmd\":\"sio_trace_window\",\"seq\":3,\"id\":21}", 'L'},
      {"{\"cmd\":\"sio_irq_dump\",\"id\":22}", 'L'},
      {"{\"cmd\":\"sio_irq_window\",\"byte_seq\":10,\"id\":23}", 'L'},
      {"{\"cmd\":\"card_handoff\",\"id\":24}", 'L'},
      {"{\"cmd\":\"card_txn_dump\",\"id\":25}", 'L'},
      {"{\"cmd\":\"sio_arm_audit\",\"id\":26}", 'L'},
      {"{\"cmd\":\"sio_pc_trace\",\"id\":27}", 'L'},
      {"{\"cmd\":\"sio_pc_window\",\"byte_seq\":1,\"id\":28}", 'L'},
      {"{\"cmd\":\"sio_ctrl_reg_trace\",\"id\":29}", 'P'},
      {"{\"cmd\":\"sio_ctrl_reg_window\",\"byte_seq\":1,\"id\":30}", 'P'},
      {"{\"cmd\":\"sio_burst_stats\",\"id\":31}", 'S'},
      {"{\"cmd\":\"card_trace_dump\",\"id\":32}", 'S'},
  };
  for (const Layout& l : layouts) {
    const std::string a = ask(l.request);
    EXPECT_EQ(js(a, "d['ok']"), "true") << l.request << "\n" << a.substr(0, 400);
    ASSERT_GE(a.size(), 2u);
    EXPECT_EQ(a.substr(a.size() - 2), "\n\n") << l.request;  // every one of these ends with an empty line
    if (l.kind == 'S') {
      EXPECT_EQ(a.find('\n'), a.size() - 2) << l.request;
    }
    if (l.kind == 'L') {
      EXPECT_EQ(a.find("\n,{"), std::string::npos) << l.request;
    }
  }
  // The IRQs the guest's exchanges raised: all sources named.
  const std::string irqs = ask("{\"cmd\":\"sio_irq_dump\",\"count\":1000,\"id\":33}");
  EXPECT_EQ(js(irqs, "sorted(set(e['src'] for e in d['entries'])) <= ['card', 'pad'] and d['emitted'] == d['shown']"),
            "true")
      << irqs.substr(0, 300);
  EXPECT_EQ(js(ask("{\"cmd\":\"sio_irq_dump\",\"count\":1000,\"src\":2,\"id\":34}"),
               "all(e['src'] == 'pad' for e in d['entries'])"),
            "true");
  EXPECT_EQ(js(ask("{\"cmd\":\"sio_burst_stats\",\"id\":35}"), "[d['calls'], d['last_break_reason']]"),
            "[0, \"n/a\"]");
  EXPECT_EQ(js(ask("{\"cmd\":\"card_handoff\",\"count\":-5,\"id\":36}"), "[d['count'], d['entries']]"), "[0, []]");
}

}  // namespace
