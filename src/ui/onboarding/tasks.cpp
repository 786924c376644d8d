// The sign-in jobs of onboarding. Each runs on the window's job runner with a
// copy of the backend client and hands exactly one result back; the flow
// takes the results in a later frame.
#include <atomic>
#include <stop_token>

#include "account/oauth.hpp"
#include "account/service.hpp"
#include "appearance/text.hpp"
#include "platform/open.hpp"
#include "ui/onboarding/browser_link.hpp"
#include "ui/onboarding/flow.hpp"

namespace ui::onboarding {

namespace {

// The session with the user's profile row; a profile that cannot be read is
// no profile.
SignedIn with_profile(const account::client::Client& client, account::model::Session session) {
  SignedIn out{std::move(session), std::nullopt};
  if (auto p = client.profile(out.session)) out.profile = std::move(*p);
  return out;
}

}  // namespace

void Flow::send_code(const Frame& f, Host& host) {
  auto* service = host.account();
  if (!state_ || !service) return;
  const std::string address(appearance::text::trim(state_->email));
  auto job = f.jobs.run([client = service->client().clone(), address] { return client.send_code(address); });
  state_->error.reset();
  state_->task = Task{Task::SendCode{std::move(job)}};
}

void Flow::verify_code(const Frame& f, Host& host) {
  auto* service = host.account();
  if (!state_ || !service) return;
  const std::string address(appearance::text::trim(state_->email));
  auto job = f.jobs.run([client = service->client().clone(), address, code = state_->code] {
    auto session = client.verify_code(address, code);
    return session ? SignInResult(with_profile(client, std::move(*session))) : std::unexpected(session.error());
  });
  state_->error.reset();
  state_->task = Task{Task::Verify{std::move(job)}};
}

void Flow::start_browser_sign_in(account::oauth::Provider provider, const Frame& f, Host& host) {
  auto* service = host.account();
  if (!service) return;
  auto client = service->client().clone();
  auto flow = client.begin_oauth(provider);
  if (!flow) {
    if (state_) {
      state_->error = flow.error().message;
      state_->task.reset();
    }
    return;
  }
  if (auto opened = platform::open_url(flow->url, watch_browser(flow->url, f.ctx.waker())); !opened) {
    if (state_) {
      state_->error = "Couldn't open your browser (" + opened.error().message + ").";
      state_->task.reset();
    }
    return;  // the flow and its listener close here
  }
  // The wait for the browser gives up when the job is cancelled (Escape,
  // Cancel) or the window closes.
  auto job = f.jobs.run([client = std::move(client), flow = std::make_shared<account::oauth::OAuthFlow>(std::move(*flow))](
                            std::stop_token stop) {
    std::atomic<bool> cancel{false};
    std::stop_callback on_stop(stop, [&cancel] { cancel.store(true); });
    auto session = account::oauth::finish_sign_in(client, std::move(*flow), cancel);
    return session ? SignInResult(with_profile(client, std::move(*session))) : std::unexpected(session.error());
  });
  if (state_) {
    state_->error.reset();
    state_->task = Task{Task::Browser{std::move(job), provider}};
  }
}

void Flow::poll_providers(const Frame& f, Host& host) {
  auto* service = host.account();
  if (!state_ || !service) return;
  auto& o = *state_;
  if (o.providers.state != Providers::State::pending) return;
  if (!o.providers_job) {
    o.providers_job = f.jobs.run([client = service->client().clone()] { return client.providers(); });
    return;
  }
  if (!o.providers_job.done()) return;
  auto got = o.providers_job.take();
  if (got && *got) {
    o.providers = {Providers::State::known, std::move(**got)};
  } else {
    o.providers.state = Providers::State::unknown;
  }
}

}  // namespace ui::onboarding
