// The sign-in jobs of onboarding. Each runs on a thread of its own with a
// copy of the backend client, hands exactly one result back over a channel
// and asks the window to repaint; the controller picks the results up.
#include <thread>

#include "account/oauth.hpp"
#include "appearance/text.hpp"
#include "platform/open.hpp"
#include "ui/app.hpp"
#include "ui/onboarding/browser_link.hpp"

namespace ui {

namespace {

using onboarding::SignedIn;
using onboarding::SignInResult;
using onboarding::Task;

// The session with the user's profile row; a profile that cannot be read is
// no profile.
SignedIn with_profile(const account::client::Client& client, account::model::Session session) {
  SignedIn out{std::move(session), std::nullopt};
  if (auto p = client.profile(out.session)) out.profile = std::move(*p);
  return out;
}

// Runs `body` on a detached thread that sends its one result. The channel is
// closed when the thread ends, also when the body fails without a result, so
// that the controller can tell a job that stopped from one still running.
template <class T, class Body>
void run_job(std::shared_ptr<base::Channel<T>> rx, base::Waker wake, Body body) {
  std::thread([rx = std::move(rx), wake = std::move(wake), body = std::move(body)]() mutable {
    try {
      rx->send(body());
    } catch (...) {
    }
    rx->close();
    wake();
  }).detach();
}

}  // namespace

void App::send_code() {
  if (!onboarding || !services.account) return;
  const std::string address(appearance::text::trim(onboarding->email));
  auto rx = std::make_shared<base::Channel<base::Status>>();
  run_job(rx, shell.ctx->waker(), [client = services.account->client().clone(), address] {
    return client.send_code(address);
  });
  onboarding->error.reset();
  onboarding->task = Task{Task::SendCode{rx}};
}

void App::verify_code() {
  if (!onboarding || !services.account) return;
  const std::string address(appearance::text::trim(onboarding->email));
  auto rx = std::make_shared<base::Channel<SignInResult>>();
  run_job(rx, shell.ctx->waker(), [client = services.account->client().clone(), address, code = onboarding->code] {
    auto session = client.verify_code(address, code);
    return session ? SignInResult(with_profile(client, std::move(*session))) : std::unexpected(session.error());
  });
  onboarding->error.reset();
  onboarding->task = Task{Task::Verify{rx}};
}

void App::start_browser_sign_in(std::uint8_t provider) {
  if (!services.account) return;
  auto client = services.account->client().clone();
  auto flow = client.begin_oauth(provider == 0 ? account::oauth::Provider::GitHub : account::oauth::Provider::Google);
  if (!flow) {
    if (onboarding) {
      onboarding->error = flow.error().message;
      onboarding->task.reset();
    }
    return;
  }
  if (auto opened = platform::open_url(flow->url, onboarding::watch_browser(flow->url, shell.ctx->waker()));
      !opened) {
    if (onboarding) {
      onboarding->error = "Couldn't open your browser (" + opened.error().message + ").";
      onboarding->task.reset();
    }
    return;  // the flow and its listener close here
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto rx = std::make_shared<base::Channel<SignInResult>>();
  run_job(rx, shell.ctx->waker(),
          [client = std::move(client), flow = std::make_shared<account::oauth::OAuthFlow>(std::move(*flow)), cancel] {
            auto session = account::oauth::finish_sign_in(client, std::move(*flow), *cancel);
            return session ? SignInResult(with_profile(client, std::move(*session))) : std::unexpected(session.error());
          });
  if (onboarding) {
    onboarding->error.reset();
    onboarding->task = Task{Task::Browser{rx, cancel, provider}};
  }
}

void App::poll_providers() {
  if (!onboarding || !services.account) return;
  auto& o = *onboarding;
  if (o.providers.state != onboarding::Providers::State::pending) return;
  if (!o.providers_rx) {
    auto rx = std::make_shared<base::Channel<base::Result<std::vector<std::string>>>>();
    run_job(rx, shell.ctx->waker(), [client = services.account->client().clone()] { return client.providers(); });
    o.providers_rx = rx;
    return;
  }
  auto got = onboarding::poll_job(*o.providers_rx);
  if (!got) return;
  if (*got && **got) {
    o.providers = {onboarding::Providers::State::known, std::move(***got)};
  } else {
    o.providers.state = onboarding::Providers::State::unknown;
  }
}

}  // namespace ui
