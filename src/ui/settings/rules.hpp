#pragma once
// The settings window's rules that need no window: the tabs and their search,
// the window's size, the role labels and who may change whose role, the checks
// a team form makes before it starts an action, the rows of "Your computers"
// and "This session", and the Profile tab's texts. The drawing code in this
// folder calls these every frame; the tests call them alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::settings {

// ---------------------------------------------------------------- text

// The text without Unicode white space at either end.
std::string_view trim(std::string_view s);
// The first `count` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t count);
std::size_t char_count(std::string_view s);

// ---------------------------------------------------------------- the window

// The tab the window shows, in navigation order.
enum class Tab : std::uint8_t { Profile, Team, Appearance, Updates };
inline constexpr Tab kTabs[] = {Tab::Profile, Tab::Team, Tab::Appearance, Tab::Updates};
// "Profile", "Team", "Appearance", "Updates".
std::string_view tab_label(Tab tab);

// The tabs whose lower-cased label contains the trimmed, lower-cased query,
// in navigation order; every tab for a blank query.
std::vector<Tab> matching_tabs(std::string_view query);
// Where a search moves the window: the first match, when the query is not
// blank, something matches and the open tab is not among the matches.
std::optional<Tab> search_jump(std::string_view query, Tab open);

struct Size {
  float w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
// The window: 96 smaller than the main window each way, at least 640 x 420
// and at most 1080 x 720.
Size window_size(Size main_window);

// The opening and tab-switch animations: p = clamp(elapsed / 0.16, 0, 1),
// eased as 1 - (1 - p)^3. Gives (p, eased).
std::pair<float, float> ease(double elapsed_seconds);
// The backdrop's black alpha at eased progress e: 120 e, a quarter of it on a
// light palette.
int backdrop_alpha(float eased, bool dark);

// What Escape does while the window is open: with a text field focused it only
// leaves the field (false); otherwise it closes the window without committing.
bool escape_closes(bool text_field_focused);

// A settings text field reports Enter only in the frame in which it lost the
// keyboard focus with an Enter press among that frame's input.
bool field_entered(bool lost_focus, bool enter_pressed);

// ---------------------------------------------------------------- profile

// What becomes of the display name being edited in the Profile tab's field
// in one frame.
enum class NameStep : std::uint8_t {
  Keep,     // the field has the keyboard: keep the edited text
  Apply,    // apply it, with the "Name updated" toast
  Drop,     // forget it without applying anything
};
NameStep name_step(bool lost_focus, bool escape_pressed, bool focused, std::string_view text,
                   std::string_view my_name);
// Closing the window with an edited name: true when it is to be applied (not
// blank once trimmed, and not the current name byte for byte).
bool name_commits(std::string_view edited, std::string_view my_name);

// "Signed out", "GitHub", "Google" or "Email".
std::string_view provider_label(bool signed_in, std::string_view provider);
// The line under the name: the address, "Not signed in", or "Signed in with {}".
std::string email_line(bool signed_in, const std::optional<std::string>& email, std::string_view provider);

// ---------------------------------------------------------------- team

// "Owner" for exactly "owner", "Admin" for exactly "admin", "Member" otherwise.
std::string_view role_label(std::string_view role);
// "Can invite and remove members." for exactly "admin", "Joins without
// knocking." otherwise.
std::string_view role_description(std::string_view role);

// Who may change what on a member's row. Only exact "owner" and "admin" roles
// count; this decides what is offered, the backend decides what is allowed.
struct Rights {
  bool change_role = false;
  bool remove = false;
  bool menu() const { return change_role || remove; }
  friend bool operator==(const Rights&, const Rights&) = default;
};
Rights rights(std::string_view my_role, std::string_view row_role, bool own_row);
bool is_owner(std::string_view my_role);
bool can_manage(std::string_view my_role);

// "1 person" or "{} people".
std::string people(std::size_t count);
// The team card's line: "{} · You're {}" with the count and the lower-case role.
std::string team_line(std::size_t members, std::string_view my_role);

// The name a "Create" starts with: trimmed, cut to 80 characters; none when
// blank.
std::optional<std::string> team_name_to_create(std::string_view text);
// The address an "Invite" starts with: trimmed; none when blank or without "@".
std::optional<std::string> address_to_invite(std::string_view text);
// The role of the next invitation: "admin" only for an owner who chose it.
std::string_view invite_role(bool is_owner, bool as_admin);
// A role option starts a change only when it differs from the current role.
bool role_changes(std::string_view current, std::string_view wanted);

// ---------------------------------------------------------------- computers

// This computer's key text: the hex of its public key when the key is stored
// in the keyring, else none (then no row is this computer's).
std::optional<std::string> this_computer_key(bool key_stored, std::string_view public_hex);
// A registered computer's row is this computer's when its key equals the key
// text byte for byte.
bool is_this_computer(const std::optional<std::string>& key_text, std::string_view device_key);

// ---------------------------------------------------------------- this session

struct SessionPerson {
  std::string name;
  std::string face;  // avatar key
  friend bool operator==(const SessionPerson&, const SessionPerson&) = default;
};
// The other participants sorted by their lower-cased names (bytes compared,
// equal names keep their order).
std::vector<SessionPerson> session_order(std::vector<SessionPerson> people);
// The user's own row's value: "Host", "Joined" or "Not sharing".
std::string_view session_value(bool session, bool hosting);

}  // namespace ui::settings
