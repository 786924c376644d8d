/*
 * Runs the HTTP client against a real server on the loopback interface and checks what comes back.
 * Each fixture test gets its own server, listening on a separate thread, with routes that echo,
 * stall, redirect, fail or send a known 1000 bytes. A test fills in a request, passes it to
 * perform or download, and looks at either a response or an error kind. Any HTTP status, 404
 * included, counts as a response; errors stand for transfers that were refused, cut short or
 * cancelled. The URL and backend tests start no server.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/backend.hpp"
#include "platform/http.hpp"

namespace http = platform::http;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class LocalServer {
 public:
  // Binding comes first so that port_ is known before the thread starts, and the system picks a
  // free port, so parallel runs do not clash. The wait ensures that the server is accepting before
  // a test sends anything or the destructor stops it.
  LocalServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LocalServer() {
    // listen_after_bind() returns only once the server is stopped, so joining first would hang.
    server_.stop();
    thread_.join();
  }
  httplib::Server& srv() { return server_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server.srv();
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Auth", req.get_header_value("Authorization"));
      res.set_content(req.body, "application/json");
    });
    s.Patch("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_content(req.body, "application/json");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'x'), "text/plain");
    });
    // The same 1000 bytes as /big, in ten blocks of 100, but without a Content-Length, so the
    // client learns the size only by counting.
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 10; ++i) sink.write(std::string(100, 'y').data(), 100);
        sink.done();
        return true;
      });
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(600ms);
      res.set_content("late", "text/plain");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/big");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
    });
  }
  // GoogleTest builds a new fixture object for each test, so no server or route carries over.
  LocalServer server;
};

TEST_F(HttpTest, PostAndPatchSendBodyAndHeaders) {
  http::Request r;
  r.method = "POST";
  r.url = server.url("/echo");
  r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
  r.body = std::string(5000, 'a');  // large enough that curl would otherwise ask 100-continue
  auto res = http::perform(r);
  ASSERT_TRUE(res) << res.error().detail;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, r.body);
  // The server set "X-Method"; finding it in lower case shows that header names are matched
  // without regard to case.
  EXPECT_EQ(res->header("x-method"), "POST");
  EXPECT_EQ(res->header("x-auth"), "Bearer t");

  r.method = "PATCH";
  r.body = "{}";
  res = http::perform(r);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->header("x-method"), "PATCH");
  EXPECT_EQ(res->body, "{}");
}

TEST_F(HttpTest, BodyCapHoldsWithAndWithoutLength) {
  http::Request r;
  r.url = server.url("/big");
  // One byte under the 1000 that /big sends, while a cap of exactly 1000 passes below: the limit
  // is inclusive.
  r.max_body = 999;
  auto res = http::perform(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, http::FailKind::TooLarge);
  r.max_body = 1000;
  EXPECT_TRUE(http::perform(r));
  r.url = server.url("/chunked");
  // No length is announced here, so the cap has to act during the transfer: five blocks make 500
  // and the sixth goes over.
  r.max_body = 500;
  res = http::perform(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, http::FailKind::TooLarge);
}

TEST_F(HttpTest, TimeoutRedirectAndErrorStatus) {
  http::Request r;
  r.url = server.url("/slow");
  // Well below the 600 ms that /slow sleeps, so the limit passes before any answer.
  r.timeout = 100ms;
  auto res = http::perform(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, http::FailKind::Timeout);

  // Resets the request, or the 100 ms timeout would carry over to the next ones.
  r = {};
  r.url = server.url("/redirect");
  res = http::perform(r);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);  // never followed
  EXPECT_TRUE(res->header("location"));

  r.url = server.url("/missing");
  res = http::perform(r);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "<html>not here</html>");
}

TEST_F(HttpTest, CancelStopsTransfer) {
  // Already set before the call, so this covers a transfer cancelled from the outset; the result
  // must be Cancelled and not the late body.
  std::atomic<bool> cancel{true};
  http::Request r;
  r.url = server.url("/slow");
  auto res = http::perform(r, &cancel);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, http::FailKind::Cancelled);
}

TEST_F(HttpTest, DownloadStreamsToFileAndKeepsErrorBodies) {
  // The process id keeps test runs at the same time out of each other's directory.
  auto dir = fs::temp_directory_path() / ("qm-http-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  http::Progress progress;
  http::Request r;
  r.url = server.url("/chunked");
  auto res = http::download(r, dir / "out", &progress);
  ASSERT_TRUE(res) << res.error().detail;
  EXPECT_EQ(fs::file_size(dir / "out"), 1000u);
  EXPECT_EQ(progress.received.load(), 1000u);
  EXPECT_FALSE(fs::exists(dir / "out.part"));

  // An error status still counts as a response, but its body is returned in memory and the target
  // file is not created, so an error page cannot pass for the download.
  r.url = server.url("/missing");
  res = http::download(r, dir / "other", &progress);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "<html>not here</html>");
  EXPECT_FALSE(fs::exists(dir / "other"));

  r.url = server.url("/big");
  // 1000 bytes against a cap of 10: the failed download must leave neither the target nor its
  // .part file.
  r.max_body = 10;
  res = http::download(r, dir / "big", &progress);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, http::FailKind::TooLarge);
  EXPECT_FALSE(fs::exists(dir / "big"));
  EXPECT_FALSE(fs::exists(dir / "big.part"));
  fs::remove_all(dir);
}

TEST(HttpUrl, OnlyHttpsOrLoopbackHttp) {
  // Plain http is accepted for loopback hosts only. The host has to be compared whole:
  // 127.0.0.1.example.invalid starts like a loopback address but is an ordinary name.
  struct Case { const char* url; bool ok; };
  for (auto c : {Case{"https://example.invalid/x", true}, Case{"http://127.0.0.1:5/x", true},
                 Case{"http://localhost/x", true}, Case{"http://[::1]:80/", true},
                 Case{"http://example.invalid/x", false}, Case{"http://127.0.0.1.example.invalid/", false},
                 Case{"ftp://127.0.0.1/x", false}, Case{"file:///etc/passwd", false}, Case{"not a url", false}}) {
    EXPECT_EQ(http::url_allowed(c.url), c.ok) << c.url;
  }
  http::Request r;
  r.url = "http://example.invalid/";
  // perform() applies the same rule itself, so a caller that skips url_allowed() still gets
  // BadUrl.
  auto res = http::perform(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, http::FailKind::BadUrl);
}

TEST(HttpUrl, Encode) {
  // The slash is escaped too, so this suits a single component and not a whole URL. The é is two
  // bytes in UTF-8, C3 A9, each escaped by itself, while ~._- stay as they are.
  EXPECT_EQ(http::url_encode("a b&c=d/é~._-"), "a%20b%26c%3Dd%2F%C3%A9~._-");
}

TEST(Backend, EnvironmentOverridesAndTrimsSlash) {
  ::setenv("QUILLMESH_BACKEND_URL", "http://127.0.0.1:9/", 1);
  ::setenv("QUILLMESH_BACKEND_KEY", "k", 1);
  // Has to run between setting and unsetting the variables, as its result is expected to hold
  // their values.
  auto c = platform::backend_config();
  EXPECT_EQ(c.base_url, "http://127.0.0.1:9");
  EXPECT_EQ(c.publishable_key, "k");
  EXPECT_TRUE(c.configured());
  ::unsetenv("QUILLMESH_BACKEND_URL");
  ::unsetenv("QUILLMESH_BACKEND_KEY");
}

}  // namespace
