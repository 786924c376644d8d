// The backend client against the stand-in backend: request frames, replies,
// transport failures and the browser callback.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "account/client.hpp"
#include "account/fake_backend.hpp"

namespace {

using account::json::Json;
using account::client::Client;

// Exercises the account client over real HTTP against a fake backend that lives as long as one
// test. A test gets a client from the fixture, often signs in first with a code read back from the
// backend, then checks two things: the result the caller sees and the request the backend
// recorded. Failures are staged by queuing a fault for a method and path just before the call that
// should meet it. The browser tests add a second thread that plays the browser, because the
// sign-in call blocks until the loopback return arrives.
class ClientTest : public ::testing::Test {
 protected:
  // gtest runs this after each test body, even one cut short by a failed ASSERT, so anything the
  // backend noted as a problem fails a test whose own checks passed.
  void TearDown() override { EXPECT_EQ(backend.problems(), std::vector<std::string>{}); }

  // The added slash sends each fixture client through the base address trimming. The timeout of
  // 3000 ms must stay below the 3500 ms delays in TransportFailures, or those calls would succeed.
  Client client() const {
    auto c = Client::make(backend.url() + "/", backend.key());
    c.set_timeout_for_testing(std::chrono::milliseconds(3000));
    return c;
  }
  // Goes through the email code flow, taking the code from the backend instead of a mailbox. It
  // uses EXPECT because the fatal ASSERT macros only compile in functions returning void.
  account::model::Session sign_in(const std::string& email = "ada@example.com") {
    auto c = client();
    EXPECT_TRUE(c.send_code(email));
    auto s = c.verify_code(email, *backend.last_code(email));
    EXPECT_TRUE(s);
    return *s;
  }

  // gtest builds a new fixture for each test, so recorded requests, events and the refresh count
  // start empty and exact counts can be checked.
  fake::Backend backend;
};

TEST_F(ClientTest, EmailCodeSignIn) {
  auto c = client();
  // The spaces and the newline around the address must be gone from the recorded body below.
  ASSERT_TRUE(c.send_code("  ada@example.com \n"));
  auto otp = backend.requests_to("/auth/v1/otp");
  ASSERT_EQ(otp.size(), 1u);
  // The comparison is byte for byte, so indentation and key order are part of what is fixed here.
  EXPECT_EQ(otp[0].body, "{\n  \"create_user\": true,\n  \"email\": \"ada@example.com\"\n}");
  // There is no session yet, so no Authorization header may be sent.
  EXPECT_FALSE(otp[0].header("Authorization"));

  // A refused attempt must not use up the real code, which is verified successfully right after
  // this.
  auto wrong = c.verify_code("ada@example.com", "000000x");
  EXPECT_EQ(wrong.error().message, "That code is wrong or has expired. Check the latest email or send a new code.");

  std::string code = *backend.last_code("ada@example.com");
  // The address has a leading space and the code a trailing newline. Both are trimmed, as the
  // recorded verify body shows.
  auto s = c.verify_code(" ada@example.com", code + "\n");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->user.email, "ada@example.com");
  EXPECT_EQ(s->user.name, "ada");
  EXPECT_EQ(s->user.provider, "email");
  EXPECT_FALSE(s->access_token.empty());
  auto verify = backend.requests_to("/auth/v1/verify").back();
  EXPECT_EQ(verify.body, "{\n  \"email\": \"ada@example.com\",\n  \"token\": \"" + code + "\",\n  \"type\": \"email\"\n}");
}

TEST_F(ClientTest, RefreshRotatesAndOldTokenEndsTheSession) {
  auto s = sign_in();
  auto c = client();
  // A refresh spends the token it was given: the first call with s succeeds and returns a new
  // refresh token, the second call with the same s ends the session.
  auto fresh = c.refresh(s);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->refresh_token, s.refresh_token);
  EXPECT_EQ(c.refresh(s).error().message, "Your session ended. Sign in again.");
  // The ban comes last and is tried with the fresh session, since the old one would already fail
  // for being spent.
  backend.ban(s.user.id);
  EXPECT_EQ(c.refresh(*fresh).error().message, "This account has been suspended.");
}

TEST_F(ClientTest, UsableRefreshesOnlyWhenNeeded) {
  auto s = sign_in();
  auto c = client();
  // With 301 seconds left the session is just outside the refresh margin, so it comes back
  // unchanged and the backend sees no refresh.
  s.expires_at = account::client::unix_now() + 301;
  EXPECT_EQ(*c.usable(s), s);
  EXPECT_EQ(backend.refreshes(), 0);
  // At exactly 300 seconds left the margin applies and the session is refreshed.
  s.expires_at = account::client::unix_now() + 300;
  auto refreshed = c.usable(s);
  ASSERT_TRUE(refreshed);
  EXPECT_NE(refreshed->refresh_token, s.refresh_token);
  // Starts from the refreshed session because the refresh token in s is spent by now. With no
  // access token and an expiry of 0, the refresh token alone must be enough, which makes the
  // second refresh.
  auto restored = *refreshed;
  restored.access_token.clear();
  restored.expires_at = 0;
  EXPECT_TRUE(c.usable(restored));
  EXPECT_EQ(backend.refreshes(), 2);
}

TEST_F(ClientTest, LogoutSendsNoBodyAndEndsTheSession) {
  auto s = sign_in();
  client().logout(s);
  auto r = backend.requests_to("/auth/v1/logout");
  ASSERT_EQ(r.size(), 1u);
  // The scope travels in the query and the session in the bearer header, so the body stays empty.
  EXPECT_EQ(r[0].target, "/auth/v1/logout?scope=local");
  EXPECT_EQ(r[0].header("Authorization"), "Bearer " + s.access_token);
  EXPECT_EQ(r[0].body, "");
  EXPECT_EQ(client().refresh(s).error().message, "Your session ended. Sign in again.");
}

TEST_F(ClientTest, Providers) {
  // Only a JSON true enables a provider: google is false and apple holds the string "yes", so both
  // are left out. The result is in alphabetical order, although github is listed first here.
  backend.set_external({{"github", true}, {"google", false}, {"email", true}, {"apple", "yes"}});
  EXPECT_EQ(*client().providers(), (std::vector<std::string>{"email", "github"}));
  backend.add_fault({"GET", "/auth/v1/settings", 500, R"({"msg":"down"})"});
  EXPECT_EQ(client().providers().error().message, "Couldn't read the sign-in options.");
  backend.add_fault({"GET", "/auth/v1/settings", 502, "<html>bad gateway</html>", "text/html"});
  EXPECT_EQ(client().providers().error().message,
            "Couldn't reach the quillmesh servers. Check your internet connection.");
}

TEST_F(ClientTest, PostAuthReplies) {
  auto c = client();
  // An empty body on a successful reply is not an error; it reads as JSON null.
  backend.add_fault({"POST", "/auth/v1/otp", 200, ""});
  EXPECT_EQ(*c.post_auth("/auth/v1/otp", Json::object()), Json(nullptr));
  // On an auth path an HTML error page still gets the sentence for its status, whereas the profile
  // call below reports the same kind of page as a connection failure.
  backend.add_fault({"POST", "/auth/v1/otp", 500, "<html><body>oops</body></html>", "text/html"});
  EXPECT_EQ(c.send_code("a@b.c").error().message, "The quillmesh servers had a problem. Try again in a moment.");
  // The error code selects a more exact sentence than the general one for status 429.
  backend.add_fault({"POST", "/auth/v1/otp", 429, R"({"error_code":"over_email_send_rate_limit","msg":"wait"})"});
  EXPECT_EQ(c.send_code("a@b.c").error().message,
            "A code was sent moments ago. Wait a minute before asking for another.");
}

TEST_F(ClientTest, TransportFailures) {
  auto c = client();
  // The whole reply is held back for 3500 ms, past the client's 3000 ms limit.
  backend.add_fault({"POST", "/auth/v1/otp", 200, "{}", "application/json", std::chrono::milliseconds(3500)});
  EXPECT_EQ(c.send_code("a@b.c").error().message, "The quillmesh servers took too long to answer. Try again.");
  // The status line arrives at once, only the body is slow.
  backend.add_fault({"POST", "/auth/v1/otp", 200, "{}", "application/json", {}, std::chrono::milliseconds(3500)});
  EXPECT_EQ(c.send_code("a@b.c").error().message, "The quillmesh servers took too long to answer. Try again.");
  // Large bodies take a while on a loaded machine: give them time.
  auto patient = c;
  patient.set_timeout_for_testing(std::chrono::seconds(30));
  // One byte over 10 MiB, 10485761 bytes, is refused although the status is 200.
  backend.add_fault({"POST", "/auth/v1/otp", 200, "", "application/json", {}, {}, 10u * 1024 * 1024 + 1});
  EXPECT_EQ(patient.send_code("a@b.c").error().message,
            "Couldn't reach the quillmesh servers. Check your internet connection.");
  // Exactly 10 MiB is still read, so the status 400 decides the sentence instead of the size
  // limit.
  backend.add_fault({"POST", "/auth/v1/otp", 400, "", "application/json", {}, {}, 10u * 1024 * 1024});
  EXPECT_EQ(patient.send_code("a@b.c").error().message, "Something went wrong. Try again.");

  // Plain http is accepted for a loopback address, so this call gets as far as a refused
  // connection instead of the address error.
  auto closed = Client::make("http://127.0.0.1:1", "k");
  EXPECT_EQ(closed.send_code("a@b.c").error().message,
            "Couldn't reach the quillmesh servers. Check your internet connection.");
}

TEST_F(ClientTest, NoBackendConfiguredSendsNothing) {
  // With no address, both sign-in ways fail at once, and the message tells the user why instead of
  // blaming the connection.
  auto none = Client::make("", "");
  EXPECT_FALSE(none.configured());
  auto e = none.send_code("a@b.c");
  EXPECT_EQ(e.error().message, "Sign-in isn't set up in this copy of quillmesh: no server address is configured.");
  EXPECT_FALSE(none.begin_oauth(account::oauth::Provider::GitHub));
  // Plain http to a host that isn't loopback is rejected for its scheme, before the connection
  // matters.
  auto plain = Client::make("http://backend.example", "k");
  EXPECT_EQ(plain.send_code("a@b.c").error().message,
            "The quillmesh server address isn't usable: it must start with https://.");
}

TEST_F(ClientTest, ProfileAndUpdate) {
  auto s = sign_in();
  auto c = client();
  auto p = c.profile(s);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_FALSE(p->display_name);

  account::model::ProfileUpdate u;
  u.display_name = "Ada";
  u.last_seen_at = "now";
  u.avatar = Json{{"seed", "abc"}};
  ASSERT_TRUE(c.update_profile(s, u));
  // The earlier profile read went to the same path, so the update is the latest entry, not the
  // only one.
  auto patch = backend.requests_to("/rest/v1/profiles").back();
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.target, "/rest/v1/profiles?id=eq." + s.user.id);
  // This header asks for a reply without the changed row, which is why the profile is read again
  // below to see the new values.
  EXPECT_EQ(patch.header("Prefer"), "return=minimal");
  p = c.profile(s);
  EXPECT_EQ(p->display_name, "Ada");
  EXPECT_EQ(p->avatar, (Json{{"seed", "abc"}}));

  // The read succeeds but finds no row, which gets its own sentence instead of an empty profile.
  backend.add_fault({"GET", "/rest/v1/profiles", 200, "[]"});
  EXPECT_EQ(c.profile(s).error().message, "Your profile isn't ready yet. Try again in a moment.");
  // A field of the wrong type fails the whole read, and the JSON reader's message reaches the
  // caller unchanged.
  backend.add_fault({"GET", "/rest/v1/profiles", 200, R"([{"display_name":7}])"});
  EXPECT_EQ(c.profile(s).error().message, "invalid type: integer `7`, expected a string");
  backend.add_fault({"GET", "/rest/v1/profiles", 401, R"({"message":"JWT expired"})"});
  EXPECT_EQ(c.profile(s).error().message, "Your session ended. Sign in again.");
  backend.add_fault({"GET", "/rest/v1/profiles", 500, "<html>oops</html>", "text/html"});
  EXPECT_EQ(c.profile(s).error().message, "Couldn't reach the quillmesh servers. Check your internet connection.");
  backend.add_fault({"PATCH", "/rest/v1/profiles", 403, R"({"message":"permission denied for table profiles"})"});
  EXPECT_EQ(c.update_profile(s, u).error().message, "You don't have permission to do that.");
}

TEST_F(ClientTest, Events) {
  auto s = sign_in();
  auto c = client();
  // An empty batch succeeds without any request being made.
  EXPECT_TRUE(c.send_events(s, {}));
  EXPECT_TRUE(backend.requests_to("/rest/v1/events").empty());
  std::vector<account::model::Event> batch = {{"app.launched", Json::object(), "0.2.1"},
                                              {"component.created", Json{{"kind", "note"}}, "0.2.1"}};
  ASSERT_TRUE(c.send_events(s, batch));
  ASSERT_EQ(backend.events().size(), 2u);
  EXPECT_EQ(backend.events()[1]["props"]["kind"], "note");
  // Refusals with 403 and 400 count as success, so the caller gets no error for a batch the server
  // won't take. A 401 is still reported, because the session itself has ended.
  backend.add_fault({"POST", "/rest/v1/events", 403, R"({"message":"no"})"});
  EXPECT_TRUE(c.send_events(s, batch));
  backend.add_fault({"POST", "/rest/v1/events", 400, R"({"message":"bad"})"});
  EXPECT_TRUE(c.send_events(s, batch));
  backend.add_fault({"POST", "/rest/v1/events", 401, R"({"message":"JWT expired"})"});
  EXPECT_EQ(c.send_events(s, batch).error().message, "Your session ended. Sign in again.");
}

// ---- Browser sign-in --------------------------------------------------------------

// Plays the browser: follows the authorize redirect to the loopback callback.
std::string browse(const std::string& authorize_url, const std::string& extra_query = "") {
  // Splits the address into the server and the path with its query, as httplib wants them apart.
  auto at = authorize_url.find("/auth/v1/");
  httplib::Client backend(authorize_url.substr(0, at));
  auto r = backend.Get(authorize_url.substr(at));
  // httplib does not follow redirects unless told to, so the 302 is visible here and its target
  // can be called by hand.
  if (!r || r->status != 302) return "no redirect";
  std::string location = r->get_header_value("Location") + extra_query;
  auto host_end = location.find('/', std::string("http://").size());
  httplib::Client loopback(location.substr(0, host_end));
  auto page = loopback.Get(location.substr(host_end));
  return page ? page->body : "no page";
}

TEST_F(ClientTest, BrowserSignInWithPkce) {
  auto c = client();
  auto flow = c.begin_oauth(account::oauth::Provider::GitHub);
  ASSERT_TRUE(flow);
  // Copied before the flow is moved into finish_sign_in, as the browser thread still needs it.
  std::string url = flow->url;
  std::atomic<bool> cancel{false};
  std::string page;
  // Needs its own thread because finish_sign_in blocks until the return comes in. The listener is
  // already bound by begin_oauth, so the browser may connect before the wait starts.
  std::thread browser([&] { page = browse(url); });
  auto s = account::oauth::finish_sign_in(c, std::move(*flow), cancel, std::chrono::seconds(10));
  // The thread writes page, so it must be joined before page is read.
  browser.join();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->user.provider, "github");
  EXPECT_NE(page.find("You're signed in"), std::string::npos);
  auto exchange = backend.requests_to("/auth/v1/token").back();
  EXPECT_EQ(exchange.target, "/auth/v1/token?grant_type=pkce");
}

TEST_F(ClientTest, BrowserCallbackOtherPathsErrorsAndTimeOut) {
  auto c = client();
  // A stray request (the tab icon) is answered 404; then the provider's refusal.
  {
    auto flow = c.begin_oauth(account::oauth::Provider::Google);
    ASSERT_TRUE(flow);
    std::string base = "http://127.0.0.1:" + std::to_string(flow->listener.port());
    std::atomic<bool> cancel{false};
    int icon_status = 0;
    std::string page;
    std::thread browser([&] {
      httplib::Client h(base);
      if (auto r = h.Get("/favicon.ico")) icon_status = r->status;
      // The specific error_code wins over the general error, and the same sentence goes to the
      // caller and to the page in the browser.
      if (auto r = h.Get("/callback?error=access_denied&error_code=user_banned")) page = r->body;
    });
    auto code = account::oauth::wait_for_code(flow->listener, std::chrono::system_clock::now() + std::chrono::seconds(10),
                                              cancel);
    browser.join();
    EXPECT_EQ(icon_status, 404);
    EXPECT_EQ(code.error().message, "This account has been suspended.");
    EXPECT_NE(page.find("This account has been suspended"), std::string::npos);
  }
  {
    auto flow = c.begin_oauth(account::oauth::Provider::Google);
    std::string base = "http://127.0.0.1:" + std::to_string(flow->listener.port());
    std::atomic<bool> cancel{false};
    // Without an error_code the refusal falls back to the general sentence for an unfinished
    // sign-in.
    std::thread browser([&] { httplib::Client(base).Get("/callback?error=access_denied"); });
    auto code = account::oauth::wait_for_code(flow->listener, std::chrono::system_clock::now() + std::chrono::seconds(10),
                                              cancel);
    browser.join();
    EXPECT_EQ(code.error().message, "Sign-in didn't finish. Try again.");
  }
  {
    auto flow = c.begin_oauth(account::oauth::Provider::Google);
    std::atomic<bool> cancel{false};
    // Nobody connects, so the wait must end by itself at its deadline, 300 ms from now.
    auto code = account::oauth::wait_for_code(flow->listener, std::chrono::system_clock::now() + std::chrono::milliseconds(300),
                                              cancel);
    EXPECT_EQ(code.error().message, "Sign-in timed out. Try again.");
    // The flag is set before the wait on the same listener begins, so the call must report the
    // cancel and not the deadline ten seconds away.
    cancel = true;
    EXPECT_EQ(account::oauth::wait_for_code(flow->listener, std::chrono::system_clock::now() + std::chrono::seconds(10), cancel)
                  .error().message,
              "Sign-in was cancelled.");
  }
  {
    // A wrong verifier: the exchange fails with the backend's sentence.
    auto flow = c.begin_oauth(account::oauth::Provider::GitHub);
    // The address already carries the challenge made from the original verifier, so the browser
    // part succeeds and only the later token exchange can fail.
    flow->verifier = "not-the-verifier";
    std::string url = flow->url;
    std::atomic<bool> cancel{false};
    std::thread browser([&] { browse(url); });
    auto s = account::oauth::finish_sign_in(c, std::move(*flow), cancel, std::chrono::seconds(10));
    browser.join();
    EXPECT_EQ(s.error().message, "Sign-in took too long to finish. Try again.");
  }
}

}  // namespace
