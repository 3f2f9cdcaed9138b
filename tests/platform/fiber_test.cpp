#include "platform/fiber.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PingPong {
  PlatFiber* main = nullptr;
  PlatFiber* a = nullptr;
  PlatFiber* b = nullptr;
  std::vector<int> log;
};

void ping(void* arg) {
  auto* s = static_cast<PingPong*>(arg);
  for (int i = 0; i < 3; ++i) {
    s->log.push_back(i * 2);
    plat_fiber_switch(s->b);
  }
  plat_fiber_switch(s->main);
}

void pong(void* arg) {
  auto* s = static_cast<PingPong*>(arg);
  for (int i = 0; i < 3; ++i) {
    s->log.push_back(i * 2 + 1);
    plat_fiber_switch(s->a);
  }
}

TEST(Fiber, PingPongAlternates) {
  PingPong s;
  s.main = plat_fiber_convert_thread();
  ASSERT_EQ(s.main, plat_fiber_current());
  s.a = plat_fiber_create(64 * 1024, ping, &s);
  s.b = plat_fiber_create(64 * 1024, pong, &s);
  ASSERT_NE(nullptr, s.a);
  ASSERT_NE(nullptr, s.b);
  plat_fiber_switch(s.a);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), s.log);
  EXPECT_EQ(s.main, plat_fiber_current());
  EXPECT_FALSE(plat_fiber_finished(s.a));
  plat_fiber_delete(s.a);
  plat_fiber_delete(s.b);
}

struct Ring {
  PlatFiber* main = nullptr;
  std::vector<PlatFiber*> fibers;
  std::vector<int> order;
  int rounds = 0;
};

struct RingSlot {
  Ring* ring;
  int index;
};

void ring_entry(void* arg) {
  auto* slot = static_cast<RingSlot*>(arg);
  Ring* r = slot->ring;
  const int n = static_cast<int>(r->fibers.size());
  for (int round = 0; round < r->rounds; ++round) {
    r->order.push_back(slot->index);
    const bool last = slot->index == n - 1;
    plat_fiber_switch(last ? r->main : r->fibers[slot->index + 1]);
  }
}

TEST(Fiber, ThirtyTwoFibersRoundRobin) {
  Ring r;
  r.main = plat_fiber_convert_thread();
  r.rounds = 4;
  std::vector<RingSlot> slots(32);
  for (int i = 0; i < 32; ++i) {
    slots[i] = {&r, i};
    r.fibers.push_back(plat_fiber_create(32 * 1024, ring_entry, &slots[i]));
    ASSERT_NE(nullptr, r.fibers.back());
  }
  for (int round = 0; round < r.rounds; ++round) plat_fiber_switch(r.fibers[0]);
  ASSERT_EQ(32u * 4u, r.order.size());
  for (size_t i = 0; i < r.order.size(); ++i) EXPECT_EQ(static_cast<int>(i % 32), r.order[i]);
  for (PlatFiber* f : r.fibers) plat_fiber_delete(f);
}

void returns_at_once(void* arg) { *static_cast<int*>(arg) += 41; }

TEST(Fiber, ReturningEntryResumesCreator) {
  PlatFiber* main = plat_fiber_convert_thread();
  int value = 1;
  PlatFiber* f = plat_fiber_create(16 * 1024, returns_at_once, &value);
  ASSERT_NE(nullptr, f);
  plat_fiber_switch(f);
  EXPECT_EQ(42, value);
  EXPECT_EQ(main, plat_fiber_current());
  EXPECT_TRUE(plat_fiber_finished(f));
  plat_fiber_switch(f);  // a finished fiber is not resumed
  EXPECT_EQ(42, value);
  plat_fiber_delete(f);
}

TEST(Fiber, StackSizeRoundsUpToPages) {
  plat_fiber_convert_thread();
  PlatFiber* f = plat_fiber_create(100 * 1024 + 1, returns_at_once, nullptr);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0u, plat_fiber_stack_size(f) % 4096);
  EXPECT_GE(plat_fiber_stack_size(f), 100u * 1024 + 1);
  plat_fiber_delete(f);
}

void deep_recursion(void* arg) {
  volatile char pad[4096];
  pad[0] = 1;
  if (*static_cast<int*>(arg) > 0) {
    --*static_cast<int*>(arg);
    deep_recursion(arg);
  }
  (void)pad[0];
}

TEST(FiberDeathTest, OverflowHitsGuardPage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        plat_fiber_convert_thread();
        int depth = 1000;
        PlatFiber* f = plat_fiber_create(64 * 1024, deep_recursion, &depth);
        plat_fiber_switch(f);
      },
      "");
}

}  // namespace
