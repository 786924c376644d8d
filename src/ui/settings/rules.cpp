/*
 * Answers the settings window's questions as plain functions of their arguments, with no state
 * kept between calls, so they may be called in any order. What the user types goes through trim
 * before it is judged: the tab search, the display name, the team name and the invited address all
 * rely on it. Roles and providers are compared byte for byte, and an unknown one falls through to
 * a default. Returned string views point at literals, except trim's, which points into its
 * argument.
 */
#include "ui/settings/rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "ui/kit/text_rules.hpp"

namespace ui::settings {

namespace {

// The length of the UTF-8 sequence that starts with byte b (1 for a stray
// continuation byte, so that every byte is stepped over exactly once).
std::size_t seq_len(unsigned char b) {
  // Tested from the highest range down, so the first hit is the right length: 0xE2 gives 3, 0xC3
  // gives 2, and ASCII falls through to 1.
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// The byte length of the Unicode white space character at the front of s, or 0.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // The longest entry is 3 bytes, and space_at_back looks no further back than that; a longer
  // entry would need its limit raised too.
  static constexpr std::array<std::string_view, 19> kWide = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (std::string_view w : kWide)
    if (s.starts_with(w)) return w.size();
  return 0;
}

// The byte length of the white space character that ends s, or 0. It tries the last 1, 2 and 3
// bytes and wants the space to fill the whole tail: for "a\xC2\xA0" the tail \xA0 fails and
// \xC2\xA0 matches, while the tail " a" is refused because its space fills 1 byte of 2.
std::size_t space_at_back(std::string_view s) {
  for (std::size_t n = 1; n <= std::min<std::size_t>(3, s.size()); ++n)
    if (space_at_front(s.substr(s.size() - n)) == n) return n;
  return 0;
}

}  // namespace

// Strips one character per step from the front, then from the back, so text of nothing but white
// space ends up empty. The result is a view into s and must not outlive its storage.
std::string_view trim(std::string_view s) {
  while (std::size_t n = space_at_front(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_back(s)) s.remove_suffix(n);
  return s;
}

std::string first_chars(std::string_view s, std::size_t count) {
  std::size_t at = 0;
  // Steps from lead byte to lead byte, with the step capped at the end for a sequence that is cut
  // short. For "a\xC3\xA9z" and a count of 2, `at` goes 0, 1, 3, so the cut never splits a whole
  // character.
  for (std::size_t i = 0; i < count && at < s.size(); ++i)
    at += std::min(seq_len(static_cast<unsigned char>(s[at])), s.size() - at);
  return std::string(s.substr(0, at));
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // A sequence cut short at the end still counts as one; `at` may then pass the size, which just
  // ends the loop.
  for (std::size_t at = 0; at < s.size(); ++n) at += seq_len(static_cast<unsigned char>(s[at]));
  return n;
}

// ---------------------------------------------------------------- the window

std::string_view tab_label(Tab tab) {
  switch (tab) {
    case Tab::Profile: return "Profile";
    case Tab::Team: return "Team";
    case Tab::Appearance: return "Appearance";
    case Tab::Updates: return "Updates";
  }
  return "Profile";
}

// A blank query needs no case of its own, since find("") succeeds in every label. "te" gives Team
// and Updates.
std::vector<Tab> matching_tabs(std::string_view query) {
  const std::string q = widgets::lower(trim(query));
  std::vector<Tab> out;
  for (Tab t : kTabs)
    if (widgets::lower(tab_label(t)).find(q) != std::string::npos) out.push_back(t);
  return out;
}

// Being on a match already is enough to stay: "te" moves Profile to Team but leaves Updates open.
std::optional<Tab> search_jump(std::string_view query, Tab open) {
  if (trim(query).empty()) return std::nullopt;
  const std::vector<Tab> m = matching_tabs(query);
  if (m.empty() || std::find(m.begin(), m.end(), open) != m.end()) return std::nullopt;
  return m.front();
}

Size window_size(Size s) {
  // The upper bound is applied last. A main window of 1280 x 800 gives 1080 x 704: 1184 is capped,
  // 704 is within range.
  return Size{std::min(std::max(s.w - 96.0f, 640.0f), 1080.0f), std::min(std::max(s.h - 96.0f, 420.0f), 720.0f)};
}

std::pair<float, float> ease(double elapsed) {
  // The clamp also covers a negative elapsed time. Halfway, at 0.08, p is 0.5 and the eased value
  // 1 - 0.125 = 0.875.
  const float p = float(std::clamp(elapsed / 0.16, 0.0, 1.0));
  const float q = 1.0f - p;
  return {p, 1.0f - q * q * q};
}

int backdrop_alpha(float e, bool dark) {
  const int a = int(std::clamp(120.0f * e, 0.0f, 255.0f));
  // Integer division: full progress gives 120 on dark and 30 on light.
  return dark ? a : a / 4;
}

bool escape_closes(bool text_field_focused) { return !text_field_focused; }

bool field_entered(bool lost_focus, bool enter_pressed) { return lost_focus && enter_pressed; }

// ---------------------------------------------------------------- profile

NameStep name_step(bool lost_focus, bool escape_pressed, bool focused, std::string_view text,
                   std::string_view my_name) {
  // The decision to apply falls in the single frame in which the focus is lost, and Escape is
  // tested first so that it wins over a changed name.
  if (lost_focus) {
    if (escape_pressed) return NameStep::Drop;
    return name_commits(text, my_name) ? NameStep::Apply : NameStep::Drop;
  }
  return focused ? NameStep::Keep : NameStep::Drop;
}

bool name_commits(std::string_view edited, std::string_view my_name) {
  const std::string_view t = trim(edited);
  // Only the edited text is trimmed, so " Ann " does not commit over "Ann".
  return !t.empty() && t != my_name;
}

std::string_view provider_label(bool signed_in, std::string_view provider) {
  if (!signed_in) return "Signed out";
  if (provider == "github") return "GitHub";
  if (provider == "google") return "Google";
  return "Email";
}

std::string email_line(bool signed_in, const std::optional<std::string>& email, std::string_view provider) {
  // Being signed out wins over an address that is still present.
  if (signed_in && email) return *email;
  if (!signed_in) return "Not signed in";
  return fmt::format("Signed in with {}", provider_label(true, provider));
}

// ---------------------------------------------------------------- team

std::string_view role_label(std::string_view role) {
  if (role == "owner") return "Owner";
  if (role == "admin") return "Admin";
  return "Member";
}

std::string_view role_description(std::string_view role) {
  return role == "admin" ? "Can invite and remove members." : "Joins without knocking.";
}

bool is_owner(std::string_view my_role) { return my_role == "owner"; }
bool can_manage(std::string_view my_role) { return my_role == "owner" || my_role == "admin"; }

Rights rights(std::string_view my_role, std::string_view row_role, bool own_row) {
  // Nobody gets a menu on their own row, not even an owner, so this test comes before the roles.
  if (own_row) return {};
  if (my_role == "owner") {
    if (row_role == "owner") return {};
    return {true, true};
  }
  // An admin's target must be exactly "member", while an owner may act on any role but "owner"; an
  // unknown role is therefore out of an admin's reach.
  if (my_role == "admin" && row_role == "member") return {false, true};
  return {};
}

std::string people(std::size_t count) {
  return count == 1 ? std::string("1 person") : fmt::format("{} people", count);
}

std::string team_line(std::size_t members, std::string_view my_role) {
  // Going through role_label first turns an unknown role into "member" instead of showing it raw.
  return fmt::format("{} \xC2\xB7 You're {}", people(members), widgets::lower(role_label(my_role)));
}

std::optional<std::string> team_name_to_create(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  // Trimmed before the cut, so leading blanks use up none of the 80 characters.
  return first_chars(t, 80);
}

std::optional<std::string> address_to_invite(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty() || t.find('@') == std::string_view::npos) return std::nullopt;
  return std::string(t);
}

// The owner test is repeated here because the form's flag can stay set after the user's role has
// changed.
std::string_view invite_role(bool owner, bool as_admin) { return owner && as_admin ? "admin" : "member"; }

bool role_changes(std::string_view current, std::string_view wanted) { return current != wanted; }

// ---------------------------------------------------------------- computers

std::optional<std::string> this_computer_key(bool key_stored, std::string_view public_hex) {
  if (!key_stored) return std::nullopt;
  return std::string(public_hex);
}

bool is_this_computer(const std::optional<std::string>& key_text, std::string_view device_key) {
  return key_text && *key_text == device_key;
}

// ---------------------------------------------------------------- this session

std::vector<SessionPerson> session_order(std::vector<SessionPerson> list) {
  std::vector<std::pair<std::string, SessionPerson>> keyed;
  keyed.reserve(list.size());
  // The key is computed once per person, not at each comparison. Reading p.name beside
  // std::move(p) works because the move is just a cast until emplace_back builds the pair, after
  // the key exists.
  for (SessionPerson& p : list) keyed.emplace_back(widgets::lower(p.name), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SessionPerson> out;
  out.reserve(keyed.size());
  for (auto& [k, p] : keyed) out.push_back(std::move(p));
  return out;
}

std::string_view session_value(bool session, bool hosting) {
  if (!session) return "Not sharing";
  return hosting ? "Host" : "Joined";
}

}  // namespace ui::settings
