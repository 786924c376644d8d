// Canvas writes land in the order they started: a write that reaches its
// thread late still goes first, and a write that never ran or threw does not
// hold the ones after it.
#include "ui/store/write_turns.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/shell/jobs.hpp"

namespace {

TEST(WriteTurns, WritesLandInStartOrderAndAnEndedTurnNeverBlocks) {
  ui::store::WriteTurns turns;
  ui::Jobs jobs;
  std::mutex mu;
  std::vector<int> landed;
  auto write = [&](int n) {
    std::lock_guard lock(mu);
    landed.push_back(n);
  };
  std::promise<void> go;
  auto gate = go.get_future().share();
  // The first write's thread is slow to start; the later ones are not.
  auto first = jobs.run([&, gate, t = turns.ticket()]() mutable {
    gate.wait();
    t.wait();
    write(0);
  });
  // A write that throws still ends its turn.
  auto thrown = jobs.run([&, t = turns.ticket()]() mutable {
    t.wait();
    write(1);
    throw std::runtime_error("disk gone");
  });
  { auto never_ran = turns.ticket(); }  // its job could not start
  auto last = jobs.run([&, t = turns.ticket()]() mutable {
    t.wait();
    write(3);
  });
  for (int i = 0; i < 100; ++i) std::this_thread::yield();
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(landed.empty());  // all wait for the first
  }
  go.set_value();
  while (!last.done()) std::this_thread::yield();
  EXPECT_TRUE(first.done());
  EXPECT_TRUE(thrown.done());
  EXPECT_EQ(landed, (std::vector<int>{0, 1, 3}));
}

}  // namespace
