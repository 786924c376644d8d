// The browser sign-in's loopback return: only "GET /callback?…" counts, any
// other request is answered 404 while the wait goes on, and idle connections
// do not hold up the browser's real return.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "account/oauth.hpp"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

TEST(Callback, OnlyTheExactReturnCounts) {
  struct Case {
    const char* line;
    std::optional<Params> params;
  };
  const Params code{{"code", "abc"}};
  const Case cases[] = {
      {"GET /callback?code=abc HTTP/1.1", code},
      {"GET /callback?code=abc HTTP/1.1\r", code},
      {"GET /callback?code=abc HTTP/1.0", code},
      {"GET /callback?error=access_denied HTTP/1.1", Params{{"error", "access_denied"}}},
      {"POST /callbackXYZ/../x?code=abc HTTP/1.1", std::nullopt},
      {"POST /callback?code=abc HTTP/1.1", std::nullopt},
      {"get /callback?code=abc HTTP/1.1", std::nullopt},
      {"GET /callbackXYZ?code=abc HTTP/1.1", std::nullopt},
      {"GET /callback/../x?code=abc HTTP/1.1", std::nullopt},
      {"GET /callback/?code=abc HTTP/1.1", std::nullopt},
      {"GET /callback HTTP/1.1", std::nullopt},
      {"GET /x?/callback?code=abc HTTP/1.1", std::nullopt},
      {"GET  /callback?code=abc HTTP/1.1", std::nullopt},
      {"GET /callback?code=abc", std::nullopt},
      {"GET /callback?code=abc HTTP/1.1 extra", std::nullopt},
      {"GET /callback?code=abc HTTP/2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(account::oauth::callback_request(c.line), c.params) << c.line;
}

int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Sends a request and reads the whole answer (until the server closes).
std::string ask(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, std::size_t(n));
  ::close(fd);
  return out;
}

TEST(Callback, RefusedRequestsAndIdleConnectionsDoNotEndOrDelayTheWait) {
  auto listener = account::oauth::Listener::bind_loopback();
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port();
  std::atomic<bool> cancel{false};
  // Twelve idle connections at 2 s each, served one after the other, would
  // take 24 s: far past this wait's 10 s.
  auto waited = std::async(std::launch::async, [&] {
    return account::oauth::wait_for_code(*listener, std::chrono::system_clock::now() + std::chrono::seconds(10),
                                         cancel);
  });
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(connect_to(port));
  // Look-alikes of the return: each gets 404, and the wait goes on.
  for (const char* request : {"POST /callbackXYZ/../x?code=evil HTTP/1.1\r\n\r\n",
                              "POST /callback?code=evil HTTP/1.1\r\n\r\n", "GET /callbackX?code=evil HTTP/1.1\r\n\r\n"}) {
    EXPECT_TRUE(ask(port, request).starts_with("HTTP/1.1 404 Not Found\r\n")) << request;
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << request;
  }
  for (int i = 0; i < 6; ++i) idle.push_back(connect_to(port));
  const std::string page = ask(port, "GET /callback?code=good&state=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
  auto code = waited.get();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, "good");
  for (int fd : idle) ::close(fd);
}

}  // namespace
