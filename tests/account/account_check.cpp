// A command-line check of the account path, one step per process:
//   account_check sign-in EMAIL   e-mail a code, read it, verify it, store the session
//   account_check restore         restore the stored session and refresh it
//   account_check sign-out        forget the session here and at the backend
// The backend comes from QUILLMESH_BACKEND_URL / QUILLMESH_BACKEND_KEY; the
// account folder and keychain service from the usual account location.
// The code is read from standard input, or, with QM_CHECK_TEST_CODES=1,
// taken from the stand-in backend's test endpoint.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "account/client.hpp"
#include "account/service.hpp"
#include "platform/backend.hpp"
#include "platform/http.hpp"
#include "platform/version.hpp"

namespace {

using account::service::Account;

std::optional<std::string> test_code(const account::client::Client& client, const std::string& email) {
  auto request = client.request("GET", "/__test/code?email=" + platform::http::url_encode(email));
  auto reply = client.send(request);
  if (!reply || reply->status != 200) return std::nullopt;
  auto body = account::json::parse_or_null(reply->body);
  if (!body.is_object() || !body["code"].is_string()) return std::nullopt;
  return body["code"].get<std::string>();
}

Account start(const account::client::Client& client) {
  auto loc = account::service::account_location();
  return Account::start(loc.folder, loc.service, std::string(platform::kVersion), client);
}

int sign_in(const account::client::Client& client, const std::string& email) {
  if (auto sent = client.send_code(email); !sent) {
    std::fprintf(stderr, "account_check: %s\n", sent.error().message.c_str());
    return 1;
  }
  std::optional<std::string> code;
  if (std::getenv("QM_CHECK_TEST_CODES")) {
    code = test_code(client, email);
  } else {
    std::fprintf(stderr, "Code from the e-mail: ");
    std::string line;
    if (std::getline(std::cin, line)) code = line;
  }
  if (!code) {
    std::fprintf(stderr, "account_check: no code\n");
    return 1;
  }
  auto session = client.verify_code(email, *code);
  if (!session) {
    std::fprintf(stderr, "account_check: %s\n", session.error().message.c_str());
    return 1;
  }
  auto account = start(client);
  if (auto stored = account.signed_in(*session); !stored) {
    std::fprintf(stderr, "account_check: %s\n", stored.error().message.c_str());
    return 1;
  }
  std::printf("signed in as %s (%s)\n", session->user.email.value_or("").c_str(), session->user.id.c_str());
  account.stop_and_wait();
  return 0;
}

int restore(const account::client::Client& client) {
  auto account = start(client);
  auto user = account.user();
  if (!user) {
    std::fprintf(stderr, "account_check: nobody is signed in\n");
    return 1;
  }
  std::printf("restored %s (%s)\n", user->email.value_or("").c_str(), user->id.c_str());
  for (int i = 0; i < 200 && !account.session(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!account.session()) {
    auto ended = account.take_ended();
    std::fprintf(stderr, "account_check: the session was not refreshed%s%s\n", ended ? ": " : "",
                 ended ? ended->c_str() : "");
    return 1;
  }
  std::printf("session refreshed\n");
  account.stop_and_wait();
  return 0;
}

int sign_out(const account::client::Client& client) {
  auto account = start(client);
  account.sign_out();
  account.stop_and_wait();  // also waits for the logout to go out
  std::printf("signed out\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string step = argc > 1 ? argv[1] : "";
  auto config = platform::backend_config();
  auto client = account::client::Client::make(config.base_url, config.publishable_key);
  if (step == "sign-in" && argc > 2) return sign_in(client, argv[2]);
  if (step == "restore") return restore(client);
  if (step == "sign-out") return sign_out(client);
  std::fprintf(stderr, "usage: account_check sign-in EMAIL | restore | sign-out\n");
  return 2;
}
