// The UI prepass over a GPU linked list in guest RAM, the grouping of its
// items, the transforms of rectangles, quads and fixed-size sprites, and the
// groups' JSON. Expected values are worked out by hand: 16:10 in squash mode
// gives the ratio 5/6, 16:9 gives 3/4; the display is 320 x 240.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "gpu/ws_ui_group.h"
#include "tests/gpu/ws_hud_fixture.h"

namespace {

// A GPU linked list in RAM: nodes in the order added, each linked to the next.
class GuestList {
 public:
  explicit GuestList(uint32_t at) : at_(at) {}
  // Appends a node holding payload; returns its RAM address.
  uint32_t node(const std::vector<uint32_t>& payload) {
    nodes_.push_back({at_, payload});
    const uint32_t a = at_;
    at_ += 4 * (1 + (uint32_t)payload.size()) + 0x40;
    return a;
  }
  // Writes every node; the last links to end (0xFFFFFF: the list ends).
  uint32_t write(uint32_t end = 0xFFFFFF) const {
    for (size_t i = 0; i < nodes_.size(); i++) {
      const uint32_t next = i + 1 < nodes_.size() ? nodes_[i + 1].first & 0xFFFFFF : end;
      put(nodes_[i].first, (uint32_t)nodes_[i].second.size() << 24 | next);
      const std::vector<uint32_t>& payload = nodes_[i].second;
      for (size_t k = 0; k < payload.size(); k++) put(nodes_[i].first + 4 + 4 * (uint32_t)k, payload[k]);
    }
    return nodes_.front().first;
  }

 private:
  static void put(uint32_t addr, uint32_t w) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFC), &w, 4); }
  uint32_t at_;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> nodes_;
};

uint32_t xy(int32_t x, int32_t y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }
// Flat variable-size rectangle (3 words).
std::vector<uint32_t> rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  return {0x60808080u, xy(x, y), (uint32_t)h << 16 | (uint32_t)w};
}
// Flat textured quad with page halfword page (9 words), corners in order.
std::vector<uint32_t> tquad(const int32_t xs[4], const int32_t ys[4], uint32_t page) {
  return {0x2C808080u, xy(xs[0], ys[0]), 0, xy(xs[1], ys[1]), page << 16, xy(xs[2], ys[2]), 0, xy(xs[3], ys[3]), 0};
}
std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class WsUiGroup : public WsHudFixture {
 protected:
  void SetUp() override {
    WsHudFixture::SetUp();
    std::memset(memory_get_ram_ptr() + 0x100000, 0, 0x40000);
    gpu_ws_configure(16, 10, 0, 0, 1);  // squash 5/6
    gpu_ws_set_auto_ui_squash(1);
  }
  void TearDown() override {
    gpu_ws_set_auto_ui_squash(0);
    WsHudFixture::TearDown();
  }
  // The command at addr is the current one.
  static void from(uint32_t addr) { gp0_cmd_source_addr = addr & 0x1FFFFC; }
};

TEST_F(WsUiGroup, GroupsJoinByKeyOverlapOrAdjacency) {
  struct Case {
    const char* what;
    std::vector<WsUiGroupRecord> in;
    std::vector<int32_t> anchors, roots;
  } cases[] = {
      {"same key, gap 8: one group, centre 74",
       {{7, 8, 64, 200, 16, 0, 0}, {7, 80, 60, 200, 16, 0, 0}}, {0, 0}, {0, 0}},
      {"same key, gap 25: apart",
       {{7, 8, 64, 200, 16, 0, 0}, {9, 0, 1, 0, 1, 0, 0}, {7, 97, 60, 200, 16, 0, 0}}, {0, 0, 160}, {0, 1, 2}},
      {"overlapping x, 4 lines apart",
       {{1, 250, 60, 10, 16, 0, 0}, {2, 300, 20, 30, 8, 0, 0}}, {320, 320}, {0, 0}},
      {"overlapping x, 5 lines apart, other keys",
       {{1, 250, 60, 10, 16, 0, 0}, {9, 0, 1, 120, 1, 0, 0}, {2, 300, 20, 31, 8, 0, 0}}, {320, 0, 320}, {0, 1, 2}},
      {"next in draw order, 24 apart, touching rows",
       {{1, 100, 40, 100, 10, 0, 0}, {2, 164, 40, 110, 10, 0, 0}}, {160, 160}, {0, 0}},
      {"not next in draw order",
       {{1, 10, 40, 100, 10, 0, 0}, {3, 300, 10, 0, 5, 0, 0}, {2, 74, 40, 110, 10, 0, 0}}, {0, 320, 0}, {0, 1, 2}},
      {"a chain through a middle element",
       {{1, 100, 50, 0, 10, 0, 0}, {2, 160, 50, 12, 10, 0, 0}, {3, 220, 50, 24, 10, 0, 0}}, {160, 160, 160},
       {0, 0, 0}},
  };
  for (Case& c : cases) {
    ws_ui_group_assign(c.in.data(), (int)c.in.size(), 320, 0);
    for (size_t i = 0; i < c.in.size(); i++) {
      EXPECT_EQ(c.in[i].anchor, c.anchors[i]) << c.what << " #" << i;
      EXPECT_EQ(c.in[i].root, c.roots[i]) << c.what << " #" << i;
    }
  }
  std::vector<WsUiGroupRecord> dense = {{1, 0, 10, 0, 10, 0, 0}, {1, 300, 10, 0, 10, 0, 0}};
  ws_ui_group_assign(dense.data(), 2, 320, 1);
  EXPECT_EQ(dense[0].anchor, 160);
  EXPECT_EQ(dense[1].anchor, 160);
  EXPECT_EQ(dense[1].root, 1);
  WsUiGroupRecord untouched = {1, 0, 10, 0, 10, -5, -5};
  ws_ui_group_assign(&untouched, 1, 0, 0);
  ws_ui_group_assign(nullptr, 1, 320, 0);
  EXPECT_EQ(untouched.anchor, -5);
}

TEST_F(WsUiGroup, ThirdsForOneElement) {
  struct Row {
    int32_t x, w, anchor;
  } rows[] = {{0, 50, 0}, {98, 16, 0}, {99, 16, 160}, {200, 16, 160}, {206, 16, 320}, {300, 16, 320}};
  for (const Row& r : rows) EXPECT_EQ(ws_ui_anchor_for_bounds(r.x, r.w, 320), r.anchor) << r.x;
}

TEST_F(WsUiGroup, PrepassKeepsTheLastRankAndAnchorsEachGroup) {
  GuestList list(0x80100000u);
  const uint32_t early = list.node(rect(8, 8, 64, 16));  // before any table entry: skipped
  list.node({});                                         // rank 0
  const uint32_t dropped = list.node(rect(100, 8, 30, 16));
  list.node({});  // rank 1
  const int32_t axs[4] = {40, 80, 40, 80}, ays[4] = {60, 60, 90, 90};
  const int32_t bxs[4] = {40, 80, 45, 80}, bys[4] = {60, 60, 90, 90};
  const uint32_t hud = list.node(join({rect(8, 200, 64, 16), rect(280, 200, 32, 16)}));
  const uint32_t rejects = list.node(join({
      {0x30000000u, 0, 0, xy(10, 0), 0, xy(0, 10)},  // shaded triangle: opcode
      tquad(bxs, bys, 0x10),                          // not axis-aligned
      rect(10, 10, 20, 0),                            // degenerate
      rect(0, 0, 320, 240),                           // full screen: too big
      rect(10, 10, 200, 100),                         // large: too big
      tquad(axs, ays, 0x1F),                          // kept
  }));
  gpu_ws_prepass_linked_list(list.write());
  ASSERT_EQ(ws_ui_prepass_count, 3u);
  EXPECT_EQ(ws_ui_prepass_rank, 1);
  EXPECT_EQ(ws_auto_ui_dense, 0);
  const uint32_t rejected[kWsUiRejectKinds] = {1, 1, 1, 2, 0, 1};
  for (int i = 0; i < kWsUiRejectKinds; i++) EXPECT_EQ(ws_ui_reject[i], rejected[i]) << i;
  ASSERT_EQ(ws_ui_rankdrop_count, 1u);
  EXPECT_EQ(ws_ui_rankdrop[0].x, 100);
  EXPECT_EQ(ws_ui_rankdrop[0].rank, 0);

  struct Item {
    uint32_t source;
    int32_t x, w, y, h, anchor;
    uint8_t op;
  } items[] = {
      {(hud + 4) & 0x1FFFFC, 8, 64, 200, 16, 0, 0x60},
      {(hud + 16) & 0x1FFFFC, 280, 32, 200, 16, 320, 0x60},
      {(rejects + 4 + 4 * (6 + 9 + 3 + 3 + 3)) & 0x1FFFFC, 40, 40, 60, 30, 0, 0x2C},
  };
  for (uint32_t i = 0; i < 3; i++) {
    const WsUiPrepassItem& it = ws_ui_prepass[i];
    EXPECT_EQ(it.source, items[i].source) << i;
    EXPECT_EQ(it.x, items[i].x) << i;
    EXPECT_EQ(it.width, items[i].w) << i;
    EXPECT_EQ(it.y, items[i].y) << i;
    EXPECT_EQ(it.height, items[i].h) << i;
    EXPECT_EQ(it.anchor, items[i].anchor) << i;
    EXPECT_EQ(it.opcode, items[i].op) << i;
    EXPECT_EQ(it.rank, 1) << i;
  }
  // Keys: band (y + h/2) / 24 = 8 for both rectangles, family 2, rank 1.
  const uint32_t rank1 = 0x9E3779B1u;
  EXPECT_EQ(ws_ui_prepass[0].key, ((8u << 3) & 0xFF) ^ rank1 ^ 2u);
  EXPECT_EQ(ws_ui_prepass[1].key, ws_ui_prepass[0].key);
  // The quad: band 3, page 0x1F << 11, family 1.
  EXPECT_EQ(ws_ui_prepass[2].key, (3u << 3) ^ (0x1Fu << 11) ^ rank1 ^ 1u);
  (void)early;
  (void)dropped;
}

TEST_F(WsUiGroup, TransformsNarrowTowardsTheGroupAnchor) {
  GuestList list(0x80100000u);
  list.node({});
  const int32_t qxs[4] = {290, 310, 290, 310}, qys[4] = {20, 20, 36, 36};
  const uint32_t hud = list.node(join({rect(8, 200, 64, 16), rect(280, 200, 32, 16), tquad(qxs, qys, 0)}));
  gpu_ws_prepass_linked_list(list.write());
  ASSERT_EQ(ws_ui_prepass_count, 3u);
  const uint64_t candidates = ws_auto_ui_candidate_count, transforms = ws_auto_ui_transform_count;

  struct Row {
    uint32_t src;
    int32_t x, w, out_x, out_w, done;
  } rows[] = {
      {hud + 4, 8, 64, 7, 53, 1},      // 0 + round(8 x 5/6), (3 + 320) / 6
      {hud + 16, 280, 32, 287, 27, 1}, // 320 + round(-40 x 5/6), (3 + 160) / 6
      {hud + 64, 280, 32, 280, 32, 0}, // no item there
      {0xFFFFFFFFu, 8, 64, 8, 64, 0},
  };
  for (const Row& r : rows) {
    gp0_cmd_source_addr = r.src == 0xFFFFFFFFu ? r.src : r.src & 0x1FFFFC;
    int32_t x = r.x, w = r.w;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, 200, &w, 16), r.done) << std::hex << r.src;
    EXPECT_EQ(x, r.out_x);
    EXPECT_EQ(w, r.out_w);
  }
  from(hud + 4);
  int32_t x = 10, w = 200;
  EXPECT_EQ(ws_auto_ui_transform_rect(&x, 10, &w, 100), 0);  // large: never narrowed
  w = 0;
  EXPECT_EQ(ws_auto_ui_transform_rect(&x, 10, &w, 100), 0);

  // The quad narrows about the right edge: 320 + round(-30 x 5/6) = 295, 320 + round(-10 x 5/6) = 312.
  from(hud + 28);
  int32_t xs[4] = {290, 310, 290, 310};
  ws_auto_ui_transform_quad(xs, qys);
  EXPECT_EQ(xs[0], 295);
  EXPECT_EQ(xs[1], 312);
  EXPECT_EQ(xs[2], 295);
  EXPECT_EQ(xs[3], 312);
  EXPECT_EQ(ws_auto_ui_candidate_count - candidates, 3u);
  EXPECT_EQ(ws_auto_ui_transform_count - transforms, 3u);

  // With the ratio 1:1 nothing narrows.
  gpu_ws_configure(4, 3, 0, 0, 1);
  from(hud + 4);
  x = 8;
  w = 64;
  EXPECT_EQ(ws_auto_ui_transform_rect(&x, 200, &w, 16), 0);
  EXPECT_EQ(x, 8);
}

TEST_F(WsUiGroup, FixedSpritesUseTheTagTheItemOrThirds) {
  gpu_ws_configure(16, 9, 0, 1, 1);  // squash 3/4, HUD sprites by thirds
  gpu_ws_set_auto_ui_squash(1);
  gp0_cmd_source_addr = 0x100400;
  int32_t x = 300;
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 20, 16), 12);
  EXPECT_EQ(x, 305);  // 320 + round(-20 x 3/4)
  x = 150;
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 20, 8), 6);
  EXPECT_EQ(x, 152);  // 160 + round(-10 x 3/4): -7.5 rounds away from zero
  gpu_ws_configure(16, 9, 0, 0, 1);  // thirds off: nothing applies
  x = 300;
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 20, 16), 0);
  EXPECT_EQ(x, 300);
}

TEST_F(WsUiGroup, ListsWithoutPacketsOrEndsKeepNothing) {
  GuestList empty(0x80100000u);
  for (int i = 0; i < 4; i++) empty.node({});
  gpu_ws_prepass_linked_list(empty.write());
  EXPECT_EQ(ws_ui_prepass_count, 0u);
  EXPECT_EQ(ws_ui_prepass_rank, 0xFFFF);

  // A table entry and a packet that link back to the entry forever.
  GuestList loop(0x80110000u);
  const uint32_t first = loop.node({});
  loop.node(rect(8, 200, 64, 16));
  gpu_ws_prepass_linked_list(loop.write(first & 0xFFFFFF));
  EXPECT_EQ(ws_ui_prepass_count, 0u);
  EXPECT_EQ(ws_ui_prepass_rank, 0xFFFF);
  EXPECT_GT(ws_ui_reject[kWsUiRejectCap], 0u);  // it was walked until the budget ran out
}

// Links resolve as the DMA resolves them: into the allocated GPU-DMA mod
// pool, else into the 2 MiB of RAM (a link 0xFFFFF0 past the pool's
// allocated part lands at RAM 0x1FFFF0).
TEST_F(WsUiGroup, LinksReachTheModPoolOrFoldIntoRam) {
  const uint32_t pool = psx_mod_gpu_dma_memory_alloc(16, 4);
  ASSERT_NE(pool, 0u);
  const uint32_t wild = 0xFFFFF0u;
  ASSERT_EQ(psx_mod_gpu_dma_resolve_address(wild), 0x1FFFF0u);
  psx_write_word(0x80100000u, pool & 0xFFFFFF);  // table entry
  const std::vector<uint32_t> left = rect(8, 200, 64, 16), right = rect(280, 200, 32, 16);
  psx_write_word(pool, 3u << 24 | wild);
  for (uint32_t i = 0; i < 3; i++) psx_write_word(pool + 4 + 4 * i, left[i]);
  psx_write_word(0x801FFFF0u, 3u << 24 | 0xFFFFFF);
  for (uint32_t i = 0; i < 3; i++) psx_write_word(0x801FFFF4u + 4 * i, right[i]);
  gpu_ws_prepass_linked_list(0x80100000u);
  ASSERT_EQ(ws_ui_prepass_count, 2u);
  EXPECT_EQ(ws_ui_prepass[0].source, (pool + 4) & 0x1FFFFCu);
  EXPECT_EQ(ws_ui_prepass[0].anchor, 0);
  EXPECT_EQ(ws_ui_prepass[1].source, 0x1FFFF4u);
  EXPECT_EQ(ws_ui_prepass[1].anchor, 320);
}

TEST_F(WsUiGroup, ManyItemsMakeADenseUiAnchoredAtTheCentre) {
  GuestList list(0x80100000u);
  list.node({});
  std::vector<uint32_t> many;
  for (int i = 0; i < 32; i++) {
    const auto r = rect(10 * i, (i % 8) * 30, 4, 4);
    many.insert(many.end(), r.begin(), r.end());
  }
  list.node(many);
  gpu_ws_prepass_linked_list(list.write());
  ASSERT_EQ(ws_ui_prepass_count, 32u);
  EXPECT_EQ(ws_auto_ui_dense, 1);
  for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(ws_ui_prepass[i].anchor, 160) << i;
  gpu_ws_set_gte_game_mode(1);  // game mode: groups as usual
  gpu_ws_prepass_linked_list(0x80100000u);
  EXPECT_EQ(ws_auto_ui_dense, 0);
  EXPECT_EQ(ws_ui_prepass[0].anchor, 0);
  gpu_ws_set_gte_game_mode(0);
}

TEST_F(WsUiGroup, GroupsJsonParsesFullAndInSmallBuffers) {
  GuestList list(0x80100000u);
  list.node(rect(0, 0, 4, 4));
  list.node({});
  list.node(rect(0, 0, 4, 4));  // dropped: rank 0
  list.node({});
  std::vector<uint32_t> many;
  for (int i = 0; i < 20; i++) {
    const auto r = rect(15 * i, 100, 4, 4);
    many.insert(many.end(), r.begin(), r.end());
  }
  list.node(many);
  gpu_ws_prepass_linked_list(list.write());
  ASSERT_EQ(ws_ui_prepass_count, 20u);
  const std::vector<std::string> docs = written_members(psx_ws_ui_groups_json, {1 << 16, 600, 900, 2000});
  // One group by key and gaps of 11: [0, 289) centres in the middle third.
  // The header takes 167 bytes, the dropped record 44 and the separators 27;
  // items of 119 to 123 bytes are listed while 220 bytes remain: 2 in 600
  // bytes, 4 in 900 and 13 in 2,000.
  EXPECT_EQ(python_json_eval(docs, "(d['active'], d['rank'], d['n'], len(d['items']), d['rejected']['rank'], "
                                   "d['rank_dropped'][0]['rank'], d['items'][-1]['anchor'], d['items'][0]['band'], "
                                   "d['items'][0]['family'], d['disp_w'], d['join_gap'])"),
            "(1, 1, 20, 20, 1, 0, 160, 4, 2, 320, 24)\n(1, 1, 20, 2, 1, 0, 160, 4, 2, 320, 24)\n"
            "(1, 1, 20, 4, 1, 0, 160, 4, 2, 320, 24)\n(1, 1, 20, 13, 1, 0, 160, 4, 2, 320, 24)");
}

}  // namespace
