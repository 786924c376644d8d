// The GUI-free state machines of the account upkeep, and the work of the
// refresh and registration threads.
#include "ui/account/state.hpp"
#include "ui/account/team_words.hpp"

#include <chrono>

namespace ui::accounts {

namespace {
base::Instant later(base::Instant t, double seconds) {
  return t + std::chrono::duration_cast<base::Instant::duration>(std::chrono::duration<double>(seconds));
}

// One code point starting at s[i]; the length it takes (1 for an invalid byte).
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
  // Plain char may be signed, so bytes from 0x80 up would compare as negative without the cast.
  const auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b < 0x80) return {b, 1};
  // Lead bytes C0 and C1 are left out because they could only encode ASCII in overlong form.
  // Example: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space, which is_space accepts.
  if (b >= 0xC2 && b < 0xE0 && cont(1)) return {(char32_t(b & 0x1F) << 6) | at(1), 2};
  if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) return {(char32_t(b & 0x0F) << 12) | (at(1) << 6) | at(2), 3};
  if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3))
    return {(char32_t(b & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3), 4};
  // Taking just one byte keeps the scan in clip moving and lets it pick up again at the next valid
  // lead byte. A sequence cut off by the end of the text lands here too.
  return {0xFFFD, 1};
}

// 0xFFFD is not in the set, so clip keeps invalid bytes at either end instead of trimming them.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
}  // namespace

std::string_view team_needs_session_text(bool backend_configured) {
  return backend_configured ? kSignInForTeam : ::account::error::kNoBackend;
}

std::string clip(std::string_view text, std::size_t max) {
  // Code point boundaries and whether each is white space.
  std::vector<std::pair<std::size_t, bool>> cps;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, n] = decode(text, i);
    cps.emplace_back(i, is_space(c));
    i += n;
  }
  std::size_t first = 0, last = cps.size();
  while (first < last && cps[first].second) ++first;
  while (last > first && cps[last - 1].second) --last;
  // The limit counts from the first kept character, so leading white space uses none of it.
  // Example: "  abc" with max 2 has first 2 and last 5; last becomes 4 and "ab" is returned.
  if (last - first > max) last = first + max;
  // Covers empty text, nothing but white space, and a max of 0. It must come before cps[first],
  // which does not exist for empty text.
  if (first == last) return {};
  const std::size_t from = cps[first].first;
  const std::size_t to = last < cps.size() ? cps[last].first : text.size();
  return std::string(text.substr(from, to - from));
}

// ---- Team refresh ----------------------------------------------------------

bool refresh(TeamRefresh& r, base::Instant now, const std::optional<model::Session>& session,
             const StartRefresh& start) {
  // The running job may have read the team before whatever prompted this request, so the mark
  // makes poll_refresh discard its result and start over.
  if (r.rx) {
    r.queued = true;
    return false;
  }
  if (!session) return false;  // the due time stays passed: tried again next frame
  r.rx = start(*session);
  r.queued = false;
  // Counted from the start of this refresh, so one made on demand also pushes the next automatic
  // one back.
  r.refreshed = later(now, kTeamRefreshEvery);
  r.started = now;
  return true;
}

bool refresh_on_team_tab(const TeamRefresh& r, base::Instant now) {
  // A start time ahead of now counts as no recent start, so a clock that went back cannot block
  // the tab. Otherwise, a start at 100 s blocks until 105 s.
  return !r.rx && (!r.started || now < *r.started || now >= later(*r.started, kTeamTabRefreshGap));
}

std::optional<TeamResult> poll_refresh(TeamRefresh& r, base::Instant now, std::string_view signed_in,
                                       const std::optional<model::Session>& session, const StartRefresh& start) {
  if (!r.rx.done()) return std::nullopt;
  auto got = r.rx.take();
  // The outer value is missing when the job threw, the inner one when fetch_team lacked a reply.
  // Either way the caller gets nothing to apply and keeps the team it has.
  if (!got || !*got) {
    if (r.queued) {
      r.queued = false;
      // The queued request is not lost with the failed job: the refresh falls due at once instead
      // of after the usual wait.
      r.refreshed = now;
    }
    return std::nullopt;
  }
  TeamResult& result = **got;
  if (r.queued || result.user_id != signed_in) {
    // Cleared here because refresh returns early without a session and would leave the mark set.
    r.queued = false;
    refresh(r, now, session, start);
    return std::nullopt;
  }
  return std::move(result);
}

bool apply(TeamData& data, TeamResult result) {
  // Only the number is compared: going from 1 to 2 gives true, while 2 replaced by 2 different
  // ones gives false.
  const std::size_t before = data.invites.size();
  data.team = std::move(result.team);
  data.invites = std::move(result.invites);
  data.my_devices = std::move(result.devices);
  return data.invites.size() > before;
}

std::optional<TeamResult> fetch_team(const ::account::client::Client& client, const model::Session& session) {
  // Each call is made whatever the one before it gave.
  auto t = client.team(session);
  auto i = client.my_invites(session);
  auto d = client.my_devices(session);
  // A partial answer is dropped whole, so apply never mixes new replies with empty lists that only
  // stand for a failed call.
  if (!t || !i || !d) return std::nullopt;
  return TeamResult{session.user.id, std::move(*t), std::move(*i), std::move(*d)};
}

// ---- Registration ----------------------------------------------------------

Registration classify(std::string_view sentence) {
  // The decision rests on the wording of the sentence. Any text without these phrases counts as
  // Failed and is tried again.
  if (sentence.find("removed from your account") != std::string_view::npos ||
      sentence.find("20 Macs registered") != std::string_view::npos)
    return Registration::Refused;
  return Registration::Failed;
}

RegistrationStep poll_registration(RegistrationState& r, base::Instant now, bool can_start,
                                   const std::function<Job<Registration>()>& start) {
  if (r.rx) {
    if (!r.rx.done()) return RegistrationStep::Idle;
    // A job that threw has no value and is treated as a failure worth retrying.
    const Registration outcome = r.rx.take().value_or(Registration::Failed);
    switch (outcome) {
      case Registration::Registered:
        r.done = true;
        return RegistrationStep::Registered;
      case Registration::Refused:
        // Refusal sets done just as success does, so no further attempt starts until
        // reset_registration.
        r.done = true;
        return RegistrationStep::Refused;
      case Registration::Failed:
        break;
    }
    r.due = later(now, kRegistrationRetry);
    return RegistrationStep::Failed;
  }
  if (r.done || now < r.due || !can_start) return RegistrationStep::Idle;
  // An empty job leaves the due time as it was, so the next call asks again without the retry
  // wait.
  if (auto p = start()) {
    r.rx = std::move(p);
    return RegistrationStep::Started;
  }
  return RegistrationStep::Idle;
}

void reset_registration(RegistrationState& r, base::Instant now) {
  // Dropping the job first keeps an outcome for the previous account or key from marking the new
  // one as done.
  r.rx.reset();
  r.due = now;
  r.done = false;
}

std::string computer_name(std::string_view raw) {
  std::string name = clip(raw, 80);
  return name.empty() ? std::string("computer") : name;
}

Registration register_computer(const ::account::client::Client& client, const model::Session& session,
                               const net::secure::DeviceKey& key, std::string_view name, std::uint64_t unix_time) {
  auto backend_key = client.device_proof_key(session);
  // The size is checked before the copy below, which would overrun the 32-byte array with a longer
  // key.
  if (!backend_key || backend_key->size() != 32) return Registration::Failed;
  net::secure::Key32 theirs{};
  std::copy(backend_key->begin(), backend_key->end(), theirs.begin());
  auto proof = key.prove(theirs, session.user.id, unix_time);
  if (!proof) return Registration::Failed;
  // The time sent here is the same one the proof was made with.
  auto done = client.register_device(session, key.fingerprint(), computer_name(name), unix_time, *proof);
  if (done) return Registration::Registered;
  // Only this last call can end in Refused; a failure before it always leads to a retry.
  return classify(done.error().message);
}

}  // namespace ui::accounts

namespace ui::accounts {

void sign_out(SignOutSteps& s) {
  // Sharing ends before anything of the account goes.
  if (s.sharing()) s.leave();
  // A profile reply still on its way could otherwise bring the old account's style back after the
  // next step clears it.
  s.drop_profile_fetch();
  s.clear_style();
  s.forget_team();
  // The session is taken before the account service ends it below.
  auto session = s.session();
  // Read before new_device_key replaces it, or the backend would be asked to forget the new key
  // instead of the old one.
  auto key = s.device_key();
  if (session && key) s.forget_old_key(std::move(*session), key->fingerprint());
  // A key that could not be saved is reported but does not stop the sign-out.
  if (!s.new_device_key()) s.error_toast(std::string(kNewKeyNotSaved));
  s.reset_registration();
  s.clear_device_owner();
  // Recorded before end_session, while the account service still has its session.
  s.track("account.signed_out");
  s.end_session();
  s.show_sign_in(std::string(kSignedOutNotice));
}

}  // namespace ui::accounts
