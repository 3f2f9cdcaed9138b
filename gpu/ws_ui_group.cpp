// Automatic UI squash: the linked-list prepass, union-find grouping, the
// transforms of quads, rectangles and fixed-size sprites, and the groups'
// diagnostics.
#include "gpu/ws_ui_group.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/diag_text.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_prim.h"
#include "gpu/gpu_state.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_viewport.h"

uint16_t gp0_ot_rank = 0xFFFF;
WsUiPrepassItem ws_ui_prepass[kWsUiPrepassCap];
uint32_t ws_ui_prepass_count = 0;
uint16_t ws_ui_prepass_rank = 0xFFFF;
int ws_auto_ui_dense = 0;
uint32_t ws_ui_reject[kWsUiRejectKinds];
WsUiRankDrop ws_ui_rankdrop[8];
uint32_t ws_ui_rankdrop_count = 0;
uint64_t ws_auto_ui_candidate_count = 0;
uint64_t ws_auto_ui_transform_count = 0;

namespace {

// A list that has not ended within this many nodes is taken as corrupt.
constexpr uint32_t kNodeBudget = 0x40001;
constexpr uint32_t kListEnd = 0xFFFFFF;
// Elements of one band (24 lines) share the band part of their key.
constexpr int32_t kBandLines = 24;
constexpr int32_t kJoinGapX = 24, kJoinGapY = 4;
// More kept items than this (without game mode) make a dense UI.
constexpr uint32_t kDenseItems = 31;

inline uint32_t word_at(uint32_t addr) { return psx_read_word(psx_mod_gpu_dma_resolve_address(addr)); }

int32_t visible_lines(void) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.lines ? (int32_t)info.lines : 240;
}

inline bool squash_active(void) { return ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

// A full-screen element, or a large one, is scenery rather than UI.
bool too_big(int32_t x, int32_t y, int32_t w, int32_t h, int32_t x0, int32_t width, int32_t lines) {
  const bool full = x <= x0 && x + w >= x0 + width && y <= 0 && y + h >= lines;
  return full || (w > width / 2 && h > lines / 4);
}

void reset_prepass(void) {
  ws_ui_prepass_count = 0;
  ws_auto_ui_dense = 0;
  std::memset(ws_ui_reject, 0, sizeof ws_ui_reject);
  ws_ui_rankdrop_count = 0;
  ws_ui_prepass_rank = 0xFFFF;
}

struct Bounds {
  int32_t x, y, w, h;
};

// The element a UI command draws: a rectangle, or a textured quad that is an
// axis-aligned rectangle; its texture-page key part through k. The rejection
// kind when it is not one, else -1.
int classify(uint8_t op, const uint32_t* w, Bounds* b, uint32_t* k) {
  *k = 0;
  if (op >= 0x60 && op <= 0x7F) {
    b->x = gpu_vertex_x(w[1]);
    b->y = gpu_vertex_y(w[1]);
    static const int32_t kSize[4] = {0, 1, 8, 16};
    const int32_t n = kSize[(op >> 3) & 3];
    if (n != 0) {
      b->w = b->h = n;
    } else if (op & 0x04) {
      b->w = (int32_t)(w[3] & 0x3FF);
      b->h = (int32_t)((w[3] >> 16) & 0x1FF);
      if (b->w == 0 || b->h == 0) return kWsUiRejectDegenerate;
    } else {
      b->h = w[2] > 0x1FFFFFFu ? 511 : (int32_t)(w[2] >> 16);
      b->w = (w[2] & 0xFC00) ? 1023 : (int32_t)(w[2] & 0xFFFF);
      if (b->h == 0 || (b->w < 1024 && b->w == 0)) return kWsUiRejectDegenerate;
    }
    return -1;
  }
  if (op < 0x20 || op > 0x3F || (op & 0x0C) != 0x0C) return kWsUiRejectOpcode;
  int32_t idx[4], xs[4], ys[4];
  gp0_polygon_vertex_words(op, idx);
  for (int i = 0; i < 4; i++) {
    xs[i] = gpu_vertex_x(w[idx[i]]);
    ys[i] = gpu_vertex_y(w[idx[i]]);
  }
  if (!ws_axis_aligned_quad(xs, ys)) return kWsUiRejectNotAxis;
  b->x = *std::min_element(xs, xs + 4);
  b->y = *std::min_element(ys, ys + 4);
  b->w = *std::max_element(xs, xs + 4) - b->x;
  b->h = *std::max_element(ys, ys + 4) - b->y;
  *k = ((w[idx[1] + 1] >> 16) << 11) & 0xFF800u;
  return -1;
}

// The band of rows an element's middle lies in (0 above the top).
inline uint32_t band_of(int32_t y, int32_t h) {
  const int32_t mid = y + h / 2;
  return mid > 0 ? (uint32_t)(mid / kBandLines) : 0;
}

uint32_t item_key(const Bounds& b, uint32_t k, int32_t rank, bool polygon) {
  const uint32_t band = band_of(b.y, b.h);
  uint32_t key = ((band << 3) & 0xFF) ^ k ^ ((uint32_t)rank * 0x9E3779B1u);
  key ^= polygon ? 1u : 2u;
  return key != 0 ? key : 1u;
}

struct Walk {
  int32_t x0, width, lines;
};

// The commands of one packet of rank, up to its word count.
void walk_packet(uint32_t node, uint32_t count, int32_t rank, const Walk& v) {
  uint32_t p = psx_mod_gpu_dma_resolve_address(node + 4);
  uint32_t total = 0;
  while (total < count) {
    const uint32_t first = psx_read_word(p);
    const uint8_t op = (uint8_t)(first >> 24);
    const int32_t len = gp0_command_word_count(op);
    if (len <= 0) return;
    total += (uint32_t)len;
    if (total > count || (op >= 0xA0 && op <= 0xBF)) return;
    uint32_t w[12] = {first};
    for (int32_t i = 1; i < std::min(len, 12); i++) w[i] = word_at(p + 4u * (uint32_t)i);
    if (ws_ui_prepass_count >= (uint32_t)kWsUiPrepassCap) {
      ws_ui_reject[kWsUiRejectCap]++;
    } else {
      Bounds b;
      uint32_t k;
      int reject = classify(op, w, &b, &k);
      if (reject < 0 && too_big(b.x, b.y, b.w, b.h, v.x0, v.width, v.lines)) reject = kWsUiRejectTooBig;
      if (reject >= 0) {
        ws_ui_reject[reject]++;
      } else {
        const uint32_t i = ws_ui_prepass_count++;
        ws_ui_prepass[i] = {item_key(b, k, rank, op < 0x60), b.x - v.x0, b.w, b.y, b.h, 0, (int32_t)i,
                            p & 0x1FFFFCu, (uint16_t)rank, b.y, b.h, op};
      }
    }
    p = psx_mod_gpu_dma_resolve_address(p + 4u * (uint32_t)len);
  }
}

// Keeps the items of the highest rank, in order; logs the first dropped.
void keep_last_rank(void) {
  uint16_t top = 0;
  for (uint32_t i = 0; i < ws_ui_prepass_count; i++) top = std::max(top, ws_ui_prepass[i].rank);
  ws_ui_prepass_rank = top;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < ws_ui_prepass_count; i++) {
    const WsUiPrepassItem& it = ws_ui_prepass[i];
    if (it.rank == top) {
      WsUiPrepassItem moved = it;
      moved.root = (int32_t)kept;
      ws_ui_prepass[kept++] = moved;
    } else if (ws_ui_rankdrop_count < 8) {
      ws_ui_rankdrop[ws_ui_rankdrop_count++] = {it.x, it.y, it.width, it.height, it.rank, it.opcode};
    }
  }
  ws_ui_reject[kWsUiRejectRank] = ws_ui_prepass_count - kept;
  ws_ui_prepass_count = kept;
}

// Scratch copies of the kept items for the group assignment.
WsUiGroupRecord s_group_records[kWsUiPrepassCap];

void assign_groups(void) {
  const int n = (int)ws_ui_prepass_count;
  WsUiGroupRecord* r = s_group_records;
  for (int i = 0; i < n; i++) {
    const WsUiPrepassItem& it = ws_ui_prepass[i];
    r[i] = {(int32_t)it.key, it.x, it.width, it.y, it.height, 0, i};
  }
  ws_ui_group_assign(r, n, ws_disp_w(), ws_auto_ui_dense);
  const int32_t base = ws_disp_x();
  for (int i = 0; i < n; i++) {
    ws_ui_prepass[i].anchor = base + r[i].anchor;
    ws_ui_prepass[i].root = r[i].root;
  }
}

int find_root(int* parent, int i) {
  int root = i;
  while (parent[root] != root) root = parent[root];
  while (parent[i] != root) {
    const int next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}

// Distance between [a, a + al) and [b, b + bl); 0 when they touch or overlap.
inline int32_t gap(int32_t a, int32_t al, int32_t b, int32_t bl) {
  return std::max(0, std::max(a, b) - std::min(a + al, b + bl));
}

bool belong_together(const WsUiGroupRecord& r, const WsUiGroupRecord& s, bool adjacent) {
  const bool x_overlap = r.x < s.x + s.width && s.x < r.x + r.width;
  const int32_t gx = gap(r.x, r.width, s.x, s.width), gy = gap(r.y, r.height, s.y, s.height);
  const bool same_key = r.key == s.key;
  if (x_overlap && (gy <= kJoinGapY || same_key)) return true;
  if (same_key && gx <= kJoinGapX) return true;
  return adjacent && gx <= kJoinGapX && gy <= kJoinGapY;
}

// The squash of x about anchor a with the current ratio.
inline int32_t squash_about(int32_t x, int32_t a) { return ws_scale_about(x, a, ws_xnum, ws_xden); }
inline int32_t squash_width(int32_t w) { return std::max(1, (ws_xden / 2 + w * ws_xnum) / ws_xden); }

// The prepass item of the current command, when the UI squash may narrow
// an element with these bounds.
const WsUiPrepassItem* transform_item(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width) {
  if (ws_mode != 0 && psx_ws_prim_is_tagged()) return nullptr;
  if (too_big(x, y, w, h, ws_disp_x(), width, visible_lines())) return nullptr;
  if (!ws_auto_ui_squash || !squash_active() || gp0_cmd_source_addr == 0xFFFFFFFFu) return nullptr;
  const uint32_t src = gp0_cmd_source_addr & 0x1FFFFCu;
  for (uint32_t i = 0; i < ws_ui_prepass_count; i++)
    if (ws_ui_prepass[i].source == src) return &ws_ui_prepass[i];
  return nullptr;
}

}  // namespace

void gpu_ws_set_auto_ui_squash(int on) {
  ws_auto_ui_squash = on ? 1 : 0;
  ws_ui_prepass_count = 0;
  ws_auto_ui_dense = 0;
  ws_auto_ui_candidate_count = ws_auto_ui_transform_count = 0;
  ws_ui_prepass_rank = 0xFFFF;
}

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = 0xFFFF; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = 0xFFFF; }

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t words) {
  if (words == 0) gp0_ot_rank = gp0_ot_rank == 0xFFFF ? 0 : (uint16_t)(gp0_ot_rank + 1);
}

void gpu_ws_restore_linked_list_rank(uint16_t rank) { gp0_ot_rank = rank; }

void gpu_ws_prepass_linked_list(uint32_t start) {
  reset_prepass();
  if (!ws_auto_ui_squash || !squash_active()) return;
  const Walk v = {ws_disp_x(), ws_disp_w(), visible_lines()};
  uint32_t a = psx_mod_gpu_dma_resolve_address(start);
  int32_t rank = -1;
  bool ended = false;
  for (uint32_t nodes = 0; nodes < kNodeBudget && !ended; nodes++) {
    const uint32_t header = psx_read_word(a);
    const uint32_t count = header >> 24;
    if (count == 0) rank++;
    else if (rank >= 0) walk_packet(a, count, rank, v);
    const uint32_t next = header & 0xFFFFFF;
    ended = next == kListEnd;
    a = psx_mod_gpu_dma_resolve_address(next);
  }
  if (!ended) ws_ui_prepass_count = 0;
  if (ws_ui_prepass_count == 0) return;
  keep_last_rank();
  ws_auto_ui_dense = ws_ui_prepass_count > kDenseItems && !g_ws_config.gte_game_mode ? 1 : 0;
  assign_groups();
}

void ws_ui_group_assign(WsUiGroupRecord* r, int n, int32_t width, int dense) {
  if (!r || n <= 0 || width <= 0) return;
  if (dense) {
    for (int i = 0; i < n; i++) {
      r[i].anchor = width / 2;
      r[i].root = i;
    }
    return;
  }
  int* parent = static_cast<int*>(std::malloc(sizeof(int) * (size_t)n));
  if (!parent) {
    for (int i = 0; i < n; i++) {
      r[i].anchor = ws_ui_anchor_for_bounds(r[i].x, r[i].width, width);
      r[i].root = i;
    }
    return;
  }
  for (int i = 0; i < n; i++) parent[i] = i;
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++) {
      if (!belong_together(r[i], r[j], j == i + 1)) continue;
      const int ri = find_root(parent, i), rj = find_root(parent, j);
      if (ri != rj) parent[rj] = ri;
    }
  }
  for (int i = 0; i < n; i++) r[i].root = find_root(parent, i);
  for (int i = 0; i < n; i++) {
    int32_t lo = r[i].x, hi = r[i].x + r[i].width;
    for (int j = 0; j < n; j++) {
      if (r[j].root != r[i].root) continue;
      lo = std::min(lo, r[j].x);
      hi = std::max(hi, r[j].x + r[j].width);
    }
    const int32_t twice_centre3 = 3 * (lo + hi);
    r[i].anchor = twice_centre3 < 2 * width ? 0 : twice_centre3 > 4 * width ? width : width / 2;
  }
  std::free(parent);
}

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width) {
  const int32_t r = 6 * x + 3 * w;
  return r < 2 * width ? 0 : r > 4 * width ? width : width / 2;
}

int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys) {
  int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 1; i < 4; i++) {
    if (xs[i] < x0) x0 = xs[i];
    if (xs[i] > x1) x1 = xs[i];
    if (ys[i] < y0) y0 = ys[i];
    if (ys[i] > y1) y1 = ys[i];
  }
  if (x0 == x1 || y0 == y1) return 0;
  // Bit (x side) + 2 * (y side) for each corner seen; all four must occur.
  unsigned seen = 0;
  for (int i = 0; i < 4; i++) {
    if (xs[i] != x0 && xs[i] != x1) return 0;
    if (ys[i] != y0 && ys[i] != y1) return 0;
    seen |= 1u << ((xs[i] == x1 ? 1 : 0) + (ys[i] == y1 ? 2 : 0));
  }
  return seen == 0xF ? 1 : 0;
}

void ws_auto_ui_transform_quad(int32_t* xs, const int32_t* ys) {
  if (!ws_axis_aligned_quad(xs, ys)) return;
  const int32_t x0 = *std::min_element(xs, xs + 4), y0 = *std::min_element(ys, ys + 4);
  const int32_t w = *std::max_element(xs, xs + 4) - x0, h = *std::max_element(ys, ys + 4) - y0;
  const WsUiPrepassItem* it = transform_item(x0, y0, w, h, ws_view_width(nullptr));
  if (!it) return;
  ws_auto_ui_candidate_count++;
  for (int i = 0; i < 4; i++) xs[i] = squash_about(xs[i], it->anchor);
  ws_auto_ui_transform_count++;
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
  if (*w <= 0) return 0;
  const WsUiPrepassItem* it = transform_item(*x, y, *w, h, ws_disp_w());
  if (!it) return 0;
  *x = squash_about(*x, it->anchor);
  *w = squash_width(*w);
  ws_auto_ui_candidate_count++;
  ws_auto_ui_transform_count++;
  return 1;
}

int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t w) {
  if (!squash_active()) return 0;
  int32_t anchor;
  if (ws_tagged_anchor(&anchor)) {
    *x = squash_about(*x, anchor);
    return squash_width(w);
  }
  int32_t narrowed = w;
  if (ws_auto_ui_transform_rect(x, y, &narrowed, w)) return narrowed;
  return ws_hud_sprite_squash(x, w);
}

int32_t ws_hud_sprite_squash(int32_t* x, int32_t w) {
  if (!ws_hud_sprt || !squash_active()) return 0;
  const int32_t x0 = ws_disp_x(), width = ws_disp_w();
  *x = squash_about(*x, x0 + ws_ui_anchor_for_bounds(*x - x0, w, width));
  return squash_width(w);
}

int psx_ws_ui_groups_json(char* buf, int size) {
  DiagText t(buf, size);
  int32_t base = 0;
  const int32_t width = ws_view_width(&base);
  t.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
        "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u},"
        "\"n\":%u,",
        squash_active() ? 1 : 0, ws_auto_ui_squash, ws_auto_ui_dense,
        ws_ui_prepass_rank == 0xFFFF ? -1 : (int)ws_ui_prepass_rank, base, width, kJoinGapX,
        ws_ui_reject[kWsUiRejectOpcode], ws_ui_reject[kWsUiRejectNotAxis], ws_ui_reject[kWsUiRejectDegenerate],
        ws_ui_reject[kWsUiRejectTooBig], ws_ui_reject[kWsUiRejectCap], ws_ui_reject[kWsUiRejectRank],
        ws_ui_prepass_count);
  t.add("\"rank_dropped\":[");
  for (uint32_t i = 0; i < ws_ui_rankdrop_count && t.room() >= 120; i++) {
    const WsUiRankDrop& d = ws_ui_rankdrop[i];
    t.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i == 0 ? "" : ",", d.opcode,
          (unsigned)d.rank, d.x, d.width, d.y, d.height);
  }
  t.add("],\"items\":[");
  for (uint32_t i = 0; i < ws_ui_prepass_count && t.room() >= 220; i++) {
    const WsUiPrepassItem& it = ws_ui_prepass[i];
    const uint32_t band = band_of(it.diag_y, it.diag_height) & 31;
    t.add("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
          "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
          i == 0 ? "" : ",", i, it.opcode, it.key, (unsigned)it.root, it.x, it.width, it.y, it.height, band,
          it.opcode < 0x60 ? 1u : 2u, it.anchor, it.source);
  }
  t.add("]");
  return t.len;
}
