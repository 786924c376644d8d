// The loopback callback of a browser sign-in, spoken to over real sockets on
// 127.0.0.1: stray requests, silent and over-long clients, refusals,
// cancelling, and the exchange that decides what the browser is told.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "account/model.hpp"
#include "account/oauth.hpp"

using namespace std::chrono_literals;
namespace oauth = account::oauth;

namespace {

// Sends `request` (maybe nothing) and reads the whole answer.
std::string talk(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "no connection";
  }
  if (!request.empty()) (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, std::size_t(n));
  ::close(fd);
  return out;
}

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

struct Served {
  base::Result<account::model::Session> result;
  int exchanges = 0;
};

class Callback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto l = oauth::Listener::bind_loopback();
    ASSERT_TRUE(l);
    listener_ = std::move(*l);
    port_ = listener_.port();
  }
  // Serves in the background; the exchange succeeds for "good" and fails
  // with the backend's sentence otherwise.
  std::future<Served> serve(std::chrono::seconds limit = 20s) {
    return std::async(std::launch::async, [this, limit] {
      Served s{base::fail("unset"), 0};
      s.result = oauth::serve_callback(listener_, std::chrono::system_clock::now() + limit, cancel_,
                                       [&](const std::string& code) -> base::Result<account::model::Session> {
                                         ++s.exchanges;
                                         if (code != "good") return base::fail("Sign-in took too long to finish. Try again.");
                                         account::model::Session session;
                                         session.user.id = "u1";
                                         return session;
                                       });
      return s;
    });
  }
  oauth::Listener listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> cancel_{false};
};

TEST_F(Callback, StrayRequestsAre404AndTheServerKeepsWaiting) {
  auto served = serve();
  const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(talk(port_, get("/favicon.ico")), not_found);
  EXPECT_EQ(talk(port_, get("/callback")), not_found);               // no query
  EXPECT_EQ(talk(port_, get("/callback?state=1")), not_found);       // neither code nor error
  EXPECT_EQ(talk(port_, "GET /callback?code=" + std::string(9000, 'x') + " HTTP/1.1\r\n\r\n"), not_found);
  // A client that connects and says nothing is answered 404 after 2 s.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(talk(port_, ""), not_found);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 6s);
  EXPECT_EQ(served.wait_for(0ms), std::future_status::timeout);  // still waiting
  // Then the real redirect: exchanged first, then the browser is told.
  const std::string page = talk(port_, get("/callback?code=good&state=x"));
  EXPECT_NE(page.find("You're signed in"), std::string::npos) << page;
  auto s = served.get();
  ASSERT_TRUE(s.result) << s.result.error().message;
  EXPECT_EQ(s.result->user.id, "u1");
  EXPECT_EQ(s.exchanges, 1);
}

TEST_F(Callback, AFailedExchangeShowsTheFailurePage) {
  auto served = serve();
  const std::string page = talk(port_, get("/callback?code=stale"));
  EXPECT_EQ(page.find("You're signed in"), std::string::npos) << page;
  EXPECT_NE(page.find("Sign-in didn't finish"), std::string::npos) << page;
  EXPECT_NE(page.find("Sign-in took too long to finish. Try again."), std::string::npos) << page;
  auto s = served.get();
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, "Sign-in took too long to finish. Try again.");
}

TEST_F(Callback, RefusalsEndTheSignIn) {
  struct Case {
    std::string query, page, sentence;
  };
  const Case cases[] = {
      {"error=access_denied&error_code=user_banned", "This account has been suspended", "This account has been suspended."},
      {"error=access_denied&error_code=other", "Sign-in didn't finish", "Sign-in didn't finish. Try again."},
      {"error=access_denied", "Sign-in didn't finish", "Sign-in didn't finish. Try again."},
  };
  for (const auto& c : cases) {
    auto l = oauth::Listener::bind_loopback();
    ASSERT_TRUE(l);
    listener_ = std::move(*l);
    port_ = listener_.port();
    auto served = serve();
    const std::string page = talk(port_, get("/callback?" + c.query));
    EXPECT_NE(page.find(c.page), std::string::npos) << c.query << page;
    auto s = served.get();
    ASSERT_FALSE(s.result) << c.query;
    EXPECT_EQ(s.result.error().message, c.sentence);
    EXPECT_EQ(s.exchanges, 0);
  }
  // Code and error together count as a code.
  auto l = oauth::Listener::bind_loopback();
  listener_ = std::move(*l);
  port_ = listener_.port();
  auto served = serve();
  EXPECT_NE(talk(port_, get("/callback?error=x&code=good")).find("You're signed in"), std::string::npos);
  EXPECT_TRUE(served.get().result);
}

TEST_F(Callback, CancelEndsTheWait) {
  auto served = serve();
  // Give the wait a moment to begin so the cancel usually lands inside it;
  // either order must end with the cancel message, not with the sign-in's
  // own time limit.
  std::this_thread::sleep_for(150ms);
  cancel_ = true;
  auto s = served.get();
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, "Sign-in was cancelled.");
}

TEST_F(Callback, TimesOut) {
  auto served = serve(0s);
  auto s = served.get();
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, "Sign-in timed out. Try again.");
}

}  // namespace
