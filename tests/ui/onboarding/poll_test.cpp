// Polling a sign-in job's channel: a job sends its result and closes at once,
// and the result must survive however the frame's look falls between the two.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "ui/onboarding/state.hpp"

using ui::onboarding::poll_job;

namespace {

// A channel whose job sends and closes right after the first empty look,
// exactly between the poller's two questions.
struct RacingChannel {
  bool looked = false;
  bool has_item = false;
  bool closed_ = false;
  std::optional<int> try_recv() {
    if (has_item) {
      has_item = false;
      return 42;
    }
    if (!looked) {
      looked = true;
      has_item = true;  // the job sends...
      closed_ = true;   // ...and closes
    }
    return std::nullopt;
  }
  bool closed() const { return closed_; }
  bool finished() const { return closed_ && !has_item; }
};

TEST(OnboardingPoll, ResultSentBetweenTheTwoLooksIsKept) {
  RacingChannel rx;
  EXPECT_FALSE(poll_job(rx).has_value());  // nothing yet: keep the task
  auto got = poll_job(rx);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::optional<int>(42));
}

TEST(OnboardingPoll, NothingYetEndedAndResult) {
  base::Channel<int> rx;
  EXPECT_FALSE(poll_job(rx).has_value());
  rx.send(7);
  EXPECT_EQ(poll_job(rx), std::optional<std::optional<int>>(7));
  rx.close();
  auto ended = poll_job(rx);
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(ended->has_value());  // closed without a message
}

TEST(OnboardingPoll, JobThatSendsAndClosesAtOnceNeverLosesItsResult) {
  for (int round = 0; round < 2000; ++round) {
    auto rx = std::make_shared<base::Channel<std::string>>();
    std::thread job([rx] {
      rx->send("session");
      rx->close();
    });
    std::optional<std::optional<std::string>> got;
    while (!(got = poll_job(*rx))) {
    }
    job.join();
    ASSERT_TRUE(got->has_value()) << "round " << round << ": result discarded";
    EXPECT_EQ(**got, "session");
  }
}

}  // namespace
