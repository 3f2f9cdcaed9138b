#pragma once
// Automatic UI squash: in squash mode the 2D interface, drawn at fixed screen
// positions, is narrowed back by the squash ratio towards an anchor (left
// edge, centre or right edge) chosen per group of elements that belong
// together. A prepass walks the GPU linked list before the transfer, keeps
// the UI candidates of the last-drawn ordering-table slot and groups them;
// the primitive executors then ask the transforms to narrow each rectangle
// or quad whose packet the prepass recognised.
#include <cstdint>

#include "gpu/ws_config.h"

inline int& ws_auto_ui_squash = g_ws_config.auto_ui_squash;
// Ordering-table rank of the running linked-list transfer (0xFFFF outside).
extern uint16_t gp0_ot_rank;

// One UI candidate of the last prepass.
struct WsUiPrepassItem {
  uint32_t key;     // band, texture page, rank and family hashed together (never 0)
  int32_t x;        // relative to the local viewport's x
  int32_t width;
  int32_t y;
  int32_t height;
  int32_t anchor;   // absolute screen x
  int32_t root;     // group index
  uint32_t source;  // resolved command address AND 0x1FFFFC
  uint16_t rank;
  int32_t diag_y, diag_height;
  uint8_t opcode;
};
constexpr int kWsUiPrepassCap = 2048;
extern WsUiPrepassItem ws_ui_prepass[kWsUiPrepassCap];
extern uint32_t ws_ui_prepass_count;
extern uint16_t ws_ui_prepass_rank;  // 0xFFFF = none
extern int ws_auto_ui_dense;
// Rejections of the last prepass, in this order.
enum { kWsUiRejectOpcode, kWsUiRejectNotAxis, kWsUiRejectDegenerate, kWsUiRejectTooBig, kWsUiRejectCap,
       kWsUiRejectRank, kWsUiRejectKinds };
extern uint32_t ws_ui_reject[kWsUiRejectKinds];
struct WsUiRankDrop {
  int32_t x, y, width, height;
  uint16_t rank;
  uint8_t opcode;
};
extern WsUiRankDrop ws_ui_rankdrop[8];
extern uint32_t ws_ui_rankdrop_count;
extern uint64_t ws_auto_ui_candidate_count;
extern uint64_t ws_auto_ui_transform_count;

// Group assignment record: the inputs and the anchor and root it receives.
struct WsUiGroupRecord {
  int32_t key, x, width, y, height;
  int32_t anchor, root;
};

// DMA channel 2's linked-list bookkeeping.
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
// Every node of the list with its word count; an empty node advances the rank.
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t words);
void gpu_ws_restore_linked_list_rank(uint16_t rank);
// Walks the list at start before the transfer begins.
void gpu_ws_prepass_linked_list(uint32_t start);

// Groups the records and anchors each group in the left, middle or right
// third of a picture width wide (all at the centre when dense).
void ws_ui_group_assign(WsUiGroupRecord* records, int n, int32_t width, int dense);
// The thirds rule for one element: 0, width / 2 or width.
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width);

// 1 when the four vertices are the corners of a non-degenerate axis-aligned
// rectangle in any order.
int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys);
// Narrows the four x of a textured quad in place.
void ws_auto_ui_transform_quad(int32_t* xs, const int32_t* ys);
// Narrows a rectangle in place; 1 when it did.
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
// Fixed-size sprite squash: the new width (>= 1) with x narrowed in place, or
// 0 when nothing applies.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t w);
// HUD-sprite squash by thirds: the new width with x narrowed in place, or 0
// when nothing applies.
int32_t ws_hud_sprite_squash(int32_t* x, int32_t w);

// JSON members (without braces) describing the last prepass; the length.
int psx_ws_ui_groups_json(char* buf, int size);
