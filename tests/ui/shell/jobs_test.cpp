// The job runner: results reach the GUI thread once, the window is woken when
// a job ends, shutdown waits for what must finish and not for what hangs.
#include "ui/shell/jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

// Waits (in the test only) until `job` has ended.
template <class T>
void wait_done(const ui::Job<T>& job) {
  while (!job.done()) std::this_thread::yield();
}

TEST(Jobs, ResultIsTakenOnceAndWakesTheWindow) {
  std::atomic<int> wakes{0};
  ui::Jobs jobs(base::Waker([&] { ++wakes; }));
  std::promise<void> go;
  auto gate = go.get_future().share();
  auto job = jobs.run([gate] {
    gate.wait();
    return std::string("written");
  });
  EXPECT_TRUE(job);
  EXPECT_FALSE(job.done());
  EXPECT_EQ(job.take(), std::nullopt);  // not ended: nothing, and the handle stays
  EXPECT_TRUE(job);
  EXPECT_EQ(jobs.running(), 1u);
  go.set_value();
  wait_done(job);
  EXPECT_EQ(job.take(), "written");
  EXPECT_FALSE(job);
  EXPECT_EQ(job.take(), std::nullopt);
  while (jobs.running() != 0) std::this_thread::yield();
  EXPECT_EQ(wakes.load(), 1);
}

TEST(Jobs, VoidWorkAndAThrowingJobBothEnd) {
  ui::Jobs jobs;
  auto plain = jobs.run([] {});
  auto thrown = jobs.run([]() -> int { throw std::runtime_error("no"); });
  wait_done(plain);
  wait_done(thrown);
  EXPECT_TRUE(plain.take().has_value());
  EXPECT_EQ(thrown.take(), std::nullopt);  // ended without a result
  EXPECT_FALSE(thrown);
}

TEST(Jobs, CancelReachesTheWork) {
  ui::Jobs jobs;
  auto job = jobs.run([](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::yield();
    return 7;
  });
  job.cancel();
  wait_done(job);
  EXPECT_EQ(job.take(), 7);
}

TEST(Jobs, ShutdownWaitsForWhatMustFinishAndLeavesWhatHangs) {
  std::atomic<bool> written{false};
  std::promise<void> never;
  auto hang = never.get_future().share();
  {
    ui::Jobs jobs({}, 20ms);
    jobs.run(
        [&] {
          std::this_thread::sleep_for(50ms);  // a write that takes a while
          written = true;
        },
        ui::Jobs::Must::finish);
    jobs.run([hang] { hang.wait_for(10s); });  // a call that hangs, ignoring stop
    auto stoppable = jobs.run([](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
    });
    jobs.shutdown();
    EXPECT_TRUE(written.load());
    EXPECT_TRUE(stoppable.done());  // asked to stop by the shutdown
    EXPECT_FALSE(jobs.run([] { return 1; }));  // nothing starts afterwards
  }
  never.set_value();  // lets the abandoned job end before the test does
}

}  // namespace
