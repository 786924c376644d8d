// The settings window's Team tab: the user's team (or the form that creates
// one) with its members, roles and sent invitations, the invitations to the
// user, the computers registered to the account, and who is in the canvas
// this computer shares. It only reads the account and sharing areas; every
// change is a team action of the account area. What the tab offers follows the roles, but it
// decides nothing: the backend enforces who may do what.
#include <imgui_internal.h>

#include <fmt/format.h>

#include "avatar/registry.hpp"
#include "net/secure/device_key.hpp"
#include "ui/account/accounts.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/text_rules.hpp"
#include "ui/kit/paint.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/settings/tabs.hpp"
#include "ui/settings/widgets.hpp"
#include "ui/share/sharing.hpp"
#include "ui/update/chip.hpp"
#include "ui/kit/widgets.hpp"

namespace ui {

namespace {

using paint::Family;
using settings::ink;

// `icon` decides: when it is set, list_row paints it and ignores `face`, so icon rows pass an
// empty face.
struct Lead {
  std::optional<icons::Icon> icon;  // an icon tile, else the avatar of `face`
  std::string face;
};

// One row of the tab's lists: the leading mark, title and subtitle cut to fit
// (both shown whole on hover when cut), and the controls right to left.
void list_row(const Lead& lead, std::string_view title, std::string_view subtitle, bool last, bool disabled,
              const std::function<void()>& controls) {
  const auto t = paint::tones();
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImDrawList* dl = w->DrawList;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + width, min.y + 58);
  // Reserves the whole 58-high row in the layout first; the mark, line and texts are then painted
  // at absolute positions inside it.
  ImGui::Dummy(ImVec2(width, 58));
  const float cy = (min.y + max.y) / 2;
  if (lead.icon) {
    dl->AddRectFilled(ImVec2(min.x, cy - 16), ImVec2(min.x + 32, cy + 16), ink(t.fill), 8.0f);
    icons::paint_sized(dl, ImVec2(min.x + 8, cy - 8), ImVec2(min.x + 24, cy + 8), *lead.icon, ink(t.text_quiet), 16.0f);
  } else {
    avatar::paint(dl, lead.face, min.x + 16, cy, 16.0f);
  }
  // Starts at 44, where the texts start too (32 for the mark and a gap of 12), and is left out
  // under the last row.
  if (!last) dl->AddLine(ImVec2(min.x + 44, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), ink(t.line), 1.0f);
  // The controls get at most the right-hand 300 of the row and never reach left over the mark.
  settings::RightToLeft area(ImVec2(std::max(max.x - 300, min.x + 44), min.y), max, 8.0f);
  // The controls come before the texts because the width they use decides how much is left for the
  // title. An empty function is allowed and leaves the row without controls.
  if (controls) {
    if (disabled) ImGui::BeginDisabled();
    settings::in_row(area, controls);
    if (disabled) ImGui::EndDisabled();
  }
  // The gap of 16 is added only when something was placed. In a row 500 wide with 120 used, c is
  // 136 and the texts get 500 - 136 - 44 = 320; they never get less than 60.
  const float c = area.used() > 0.5f ? area.used() + 16 : 0.0f;
  const float tw = std::max(max.x - c - (min.x + 44), 60.0f);
  const bool cut1 = widgets::text_fit(dl, title, Family::Proportional, 13.5f, ink(t.foreground), min.x + 44, cy - 8, tw);
  const bool cut2 = widgets::text_fit(dl, subtitle, Family::Proportional, 12.5f, ink(t.text_faint), min.x + 44, cy + 10, tw);
  // A hovered control suppresses the row's tooltip, so the two do not show at once.
  if ((cut1 || cut2) && ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered())
    widgets::set_tooltip(std::string(title) + "\n" + std::string(subtitle));
}

// "Remove from team" in a member's role menu.
bool remove_entry() {
  const auto t = paint::tones();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 200.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImRect bb(min, ImVec2(min.x + w, min.y + 34));
  const ImGuiID id = ImGui::GetID("remove-from-team");
  // A hand-made ImGui item: ItemSize advances the layout, ItemAdd registers the rectangle,
  // ButtonBehavior handles the mouse. When ItemAdd reports the item as clipped, the behaviour is
  // skipped and `clicked` stays false.
  ImGui::ItemSize(bb.GetSize(), 0.0f);
  spot("remove-member", bb.Min, bb.Max);
  bool hovered = false, held = false, clicked = false;
  if (ImGui::ItemAdd(bb, id)) clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(bb.Min, bb.Max, ink(t.fill_hover), 7.0f);
  const float cy = (bb.Min.y + bb.Max.y) / 2;
  icons::paint_sized(dl, ImVec2(min.x + 10, cy - 8), ImVec2(min.x + 26, cy + 8), icons::Icon::Trash, ink(t.red), 16.0f);
  const std::string_view label = "Remove from team";
  const ImVec2 ls = paint::text_size(Family::Proportional, 13.5f, label.data(), label.data() + label.size());
  dl->AddText(paint::font(Family::Proportional, 13.5f), 13.5f, ImVec2(min.x + 36, cy - ls.y / 2), ink(t.red),
              label.data(), label.data() + label.size());
  // True just in the frame in which the click completes; the caller has to act on it at once.
  return clicked;
}

// Draws one line in the middle of the available width and advances the layout by its height. The x
// position is rounded to a whole pixel, and the text's end is passed explicitly because a string
// view need not end in a null.
void text_centred(float size, ImU32 colour, std::string_view s) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 ts = paint::text_size(Family::Proportional, size, s.data(), s.data() + s.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, ts.y));
  ImGui::GetWindowDrawList()->AddText(paint::font(Family::Proportional, size), size,
                                      ImVec2(std::round(at.x + (width - ts.x) / 2), at.y), ink(colour), s.data(),
                                      s.data() + s.size());
}

// Bundles the three areas the tab works with, so that its sections can share them. It holds
// references and is built anew for each draw; anything that must survive the frame belongs in the
// window's TeamForm.
struct TeamTab {
  accounts::Accounts& accounts;
  settings::Window& settings_window;
  share::Sharing& sharing;

  void draw();
  void your_team();
  void invites_to_you();
  void your_macs();
  void this_session();
};

void TeamTab::draw() {
  // The service may be absent, so it is tested before its user is asked for.
  const bool signed_in = accounts.service() && accounts.service()->user().has_value();
  // The tab just opened when it was not drawn in the frame before.
  accounts.team_tab_shown(ImGui::GetFrameCount());
  // The account's sections need a signed-in user; this_session comes after the block because
  // sharing is shown without an account too.
  if (signed_in) {
    your_team();
    if (!accounts.state().data.invites.empty()) invites_to_you();
    if (!accounts.state().data.my_devices.empty()) your_macs();
  }
  this_session();
}

// Draws one of two layouts: without a team the form that creates one, then an early return; with a
// team the header, the members and, depending on the user's role, sent invitations, the invite
// form and "Leave team". Everything after the return may rely on `team` being set.
void TeamTab::your_team() {
  settings::Window::TeamForm& form = settings_window.team_form();
  const auto t = paint::tones();
  const bool busy = accounts.team_action_pending();
  const auto user = accounts.service() ? accounts.service()->user() : std::nullopt;
  const std::string my_id = user ? user->id : std::string();
  settings::section_heading("Team");
  const std::optional<account::team::TeamView>& team = accounts.state().data.team;

  if (!team) {
    settings::blurb("Teammates' computers join your canvas without knocking, and show who they are.");
    settings::setting_row("Create a team", "You'll be its owner and can invite people by email.", 332, false, [&] {
      // A setting_row's controls do their own disabling here, unlike those of list_row, which
      // wraps them itself.
      if (busy) ImGui::BeginDisabled();
      // Rows fill from the right, so the button is placed first to stand at the right edge and the
      // field comes after it.
      const widgets::Response create = settings::icon_label_button(icons::Icon::Plus, "Create", true);
      spot("create", create.min, create.max);
      settings::row_space(8);
      const bool entered = settings::field(form.new_team_name, "Team name", "team-name");
      if (settings::RightToLeft* row = settings::current_row())
        spot("team-name", ImVec2(row->left(), create.min.y), ImVec2(row->left() + 100, create.max.y));
      if (busy) ImGui::EndDisabled();
      // Enter in the field counts as a press of the button, and `busy` is tested again so that
      // neither starts a second action. A blank name starts nothing. The typed name is not cleared
      // here.
      if (!busy && (create.clicked || entered))
        if (auto name = settings::team_name_to_create(form.new_team_name)) accounts.create_team(*name);
    });
    return;
  }

  const std::string_view my_role = team->my_role;
  // Every owner can also manage, so `owner` is the narrower test: it adds the role chooser and
  // hides "Leave team".
  const bool owner = settings::is_owner(my_role), manage = settings::can_manage(my_role);
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // The card's header: badge, name, count and role.
  {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + width, min.y + 72);
    ImGui::Dummy(ImVec2(width, 72));
    const float cy = (min.y + max.y) / 2;
    widgets::badge(dl, ImVec2(min.x, cy - 20), ImVec2(min.x + 40, cy + 20), team->name);
    const bool cut = widgets::text_fit(dl, team->name, Family::Proportional, 17.0f, ink(t.foreground), min.x + 56,
                                       cy - 10, width - 56);
    // Both texts start at 56, the badge's 40 and a gap of 16. Only the name's cut is kept, since
    // the tooltip shows the name alone.
    widgets::text_fit(dl, settings::team_line(team->members.size(), my_role), Family::Proportional, 12.5f,
                      ink(t.text_faint), min.x + 56, cy + 12, width - 56);
    dl->AddLine(ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), ink(t.line), 1.0f);
    if (cut && ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered())
      widgets::set_tooltip(team->name);
  }

  // Members who are in the shared canvas right now, by user id.
  std::map<std::string, std::uint32_t> present;
  // Peers are matched to members through the hex of their key; a peer with no matching teammate is
  // skipped. emplace keeps the first entry, so a member present with two computers is shown by the
  // first one met.
  if (sharing.session())
    for (const auto& [peer, info] : sharing.session()->peers)
      if (auto uid = sharing.teammate_user(net::secure::hex(info.key))) present.emplace(*uid, peer);

  // Invitations count only when they are drawn, because this total tells which row is last and
  // goes without a line. With 3 members and 2 invitations a manager has 5 rows and a plain member
  // 3.
  const std::size_t rows = team->members.size() + (manage ? team->invites.size() : 0);
  std::size_t row = 0;
  for (const account::team::Member& m : team->members) {
    const bool own = m.user_id == my_id;
    std::string face;
    // Picks the face in order: the user's own name, then the face of the member's peer in the
    // canvas, and for anyone absent a key made from the seed, the id and the name.
    if (own) face = accounts.my_name();
    else if (auto it = present.find(m.user_id); it != present.end()) face = sharing.peer_face(it->second);
    else face = ::avatar::registry::member_key(accounts.face_seed(), m.user_id, m.name);
    const std::string title = own ? fmt::format("{} (you)", m.name) : m.name;
    const settings::Rights r = settings::rights(my_role, m.role, own);
    // The widgets and the popup below use the same names in every row; the member's id on the ID
    // stack keeps them apart.
    ImGui::PushID(m.user_id.c_str());
    // ++row runs once per member and carries on through the invitations below, so both lists must
    // use the same counter.
    list_row(Lead{std::nullopt, face}, title, m.email, ++row == rows, busy, [&] {
      const widgets::Response chip = settings::role_chip(settings::role_label(m.role), r.menu(), "member-role", m.user_id);
      spot("member-role:" + m.user_id, chip.min, chip.max);
      // Without any rights the chip is just a label and no popup is drawn.
      if (!r.menu()) return;
      // Carries the click out of the menu. The question is opened after menu_popup returns, since
      // a popup opened inside the menu would be its child and close along with it.
      bool ask_remove = false;
      settings::menu_popup(chip, 260, [&] {
        if (r.change_role) {
          // "owner" is not among the choices, so ownership can't be handed over from this menu.
          for (std::string_view role : {"admin", "member"}) {
            const widgets::Response o = settings::role_option(role, m.role == role);
            spot("role-option:" + std::string(role), o.min, o.max);
            // Clicking the role the member already has starts no action.
            if (o.clicked && settings::role_changes(m.role, role)) accounts.set_member_role(m, role);
          }
        }
        // Separates the two groups when both are there. As rights() gives change_role only
        // together with remove, that is an owner's menu; an admin's holds the remove entry alone.
        if (r.change_role && r.remove) widgets::menu_divider();
        if (r.remove && remove_entry()) ask_remove = true;
      });
      // Removing someone can't be undone from here: ask first.
      const ImGuiID question = ImGui::GetID("remove-question");
      if (ask_remove) ImGui::OpenPopupEx(question);
      // The question is drawn on every frame while it is open, and the member is removed only in
      // the frame in which it returns true.
      if (ImGui::IsPopupOpen(question, 0) &&
          update_ui::question(question, chip.min, chip.max,
                              {fmt::format("Remove {} from the team?", m.name),
                               "Their computers will knock again to join your canvases.", "Remove", "Cancel",
                               "remove-question", "remove-confirm", "remove-cancel"}))
        accounts.remove_member(m.user_id);
    });
    ImGui::PopID();
  }
  if (manage) {
    for (const account::team::SentInvite& inv : team->invites) {
      ImGui::PushID(inv.id.c_str());
      // An unknown role reads "Invited as member", because role_label falls back to "Member".
      const std::string sub = fmt::format("Invited as {}", widgets::lower(settings::role_label(inv.role)));
      list_row(Lead{icons::Icon::Mail, {}}, inv.email, sub, ++row == rows, busy, [&] {
        const widgets::Response revoke = settings::quiet("Revoke", t.foreground);
        spot("revoke:" + inv.email, revoke.min, revoke.max);
        // No test of `busy` is needed: list_row was given it and disables the button.
        if (revoke.clicked) accounts.revoke_invite(inv.id);
      });
      ImGui::PopID();
    }
    settings::setting_row("Invite people", "They get an email, then accept in Settings \xE2\x80\xBA Team.", 462, false,
                          [&] {
      if (busy) ImGui::BeginDisabled();
      const widgets::Response send = settings::icon_label_button(icons::Icon::Mail, "Invite", true);
      spot("invite", send.min, send.max);
      // Admins see no chooser, as they can invite plain members only.
      if (owner) {
        // The choice lives in the window's form and is not reset after sending, so it also holds
        // for the next invitation.
        const std::string_view label = form.invite_as_admin ? "Admin" : "Member";
        const widgets::Response chooser = settings::role_chip(label, true, "invite-role", "");
        spot("invite-role", chooser.min, chooser.max);
        settings::menu_popup(chooser, 260, [&] {
          const widgets::Response a = settings::role_option("admin", form.invite_as_admin);
          spot("role-option:admin", a.min, a.max);
          const widgets::Response m = settings::role_option("member", !form.invite_as_admin);
          spot("role-option:member", m.min, m.max);
          if (a.clicked) form.invite_as_admin = true;
          if (m.clicked) form.invite_as_admin = false;
        });
      }
      const bool entered = settings::field(form.invite_email, "name@example.com", "team-invite");
      if (settings::RightToLeft* r = settings::current_row())
        spot("team-invite", ImVec2(r->left(), send.min.y), ImVec2(r->left() + 100, send.max.y));
      if (busy) ImGui::EndDisabled();
      // Text without an "@" sends nothing and stays in the field to be corrected.
      if (!busy && (send.clicked || entered))
        if (auto address = settings::address_to_invite(form.invite_email)) {
          // `address` is a string of its own, so the field can be emptied before the address is
          // used. The field is cleared as the action starts, without waiting for its outcome.
          form.invite_email.clear();
          accounts.invite_to_team(*address, settings::invite_role(owner, form.invite_as_admin));
        }
    });
  }
  // An owner is not offered to leave; everyone else is, admins included.
  if (!owner) {
    settings::setting_row("Leave team", "Your computers stop joining teammates without knocking.", 110, false, [&] {
      if (busy) ImGui::BeginDisabled();
      const widgets::Response leave = settings::quiet("Leave team", t.red);
      spot("leave", leave.min, leave.max);
      if (busy) ImGui::EndDisabled();
      if (!busy && leave.clicked) accounts.leave_team();
    });
  }
}

// Lists the invitations other teams sent to the user. draw() calls it only when there are some, so
// the heading never stands over an empty list.
void TeamTab::invites_to_you() {
  const bool busy = accounts.team_action_pending();
  const auto t = paint::tones();
  settings::section_heading("Invites");
  const auto& list = accounts.state().data.invites;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const account::team::Invite& inv = list[i];
    // Identified by the invitation and not by the team's name, which two invitations may share.
    ImGui::PushID(inv.id.c_str());
    const std::string sub = fmt::format("From {} \xC2\xB7 {}", inv.invited_by_name, inv.invited_by_email);
    list_row(Lead{icons::Icon::Users, {}}, inv.team_name, sub, i + 1 == list.size(), busy, [&] {
      const widgets::Response accept = settings::icon_label_button(icons::Icon::ArrowRight, "Accept", true);
      const widgets::Response decline = settings::quiet("Decline", t.foreground);
      spot("accept:" + inv.team_name, accept.min, accept.max);
      spot("decline:" + inv.team_name, decline.min, decline.max);
      // Tied together with else, so one frame starts at most one answer to an invitation.
      if (accept.clicked) accounts.accept_invite(inv.id);
      else if (decline.clicked) accounts.decline_invite(inv.id);
    });
    ImGui::PopID();
  }
}

// Lists the computers registered to the account and marks the one this program runs on by
// comparing keys. Like the invitations, it is drawn only when the list has entries.
void TeamTab::your_macs() {
  const bool busy = accounts.team_action_pending();
  const auto t = paint::tones();
  // The device key is tested twice because both arguments are evaluated before this_computer_key
  // can turn the first one down; without the second test an empty optional would be read.
  const std::optional<std::string> mine = settings::this_computer_key(
      accounts.key_stored() && accounts.device_key().has_value(),
      accounts.device_key() ? net::secure::hex(accounts.device_key()->public_key) : std::string());
  settings::section_heading("Your computers");
  settings::blurb("Computers signed in to your account. Remove one you no longer use.");
  const auto& list = accounts.state().data.my_devices;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const account::team::Device& d = list[i];
    ImGui::PushID(int(i));
    list_row(Lead{icons::Icon::Laptop, {}}, d.name, "Signed in to your account", i + 1 == list.size(), busy, [&] {
      // The row of this computer gets a label in place of "Remove", and the return leaves just
      // this row's controls, not the loop.
      if (settings::is_this_computer(mine, d.public_key)) {
        const widgets::Response chip = settings::role_chip("This computer", false, "this-mac", d.public_key);
        spot("this-computer:" + d.public_key, chip.min, chip.max);
        return;
      }
      const widgets::Response remove = settings::quiet("Remove", t.red);
      spot("remove-computer:" + d.public_key, remove.min, remove.max);
      if (remove.clicked) accounts.remove_computer(d.public_key);
    });
    ImGui::PopID();
  }
}

// Shows the user first, then the others in the canvas by name, and below them a hint on how to
// share when there is no session. It needs no account.
void TeamTab::this_session() {
  const auto t = paint::tones();
  std::vector<settings::SessionPerson> others;
  // Without a session the list stays empty, and the user's own row is then the last.
  if (sharing.session())
    for (const auto& [peer, info] : sharing.session()->peers) others.push_back({info.name, sharing.peer_face(peer)});
  others = settings::session_order(std::move(others));
  // One is added for the user, who is not in `others`: two peers give "3 people", no session gives
  // "1 person".
  settings::section_heading("This session \xC2\xB7 " + settings::people(others.size() + 1));
  // The rows below are identified by index, as those of your_macs are; this outer name keeps the
  // two sets apart.
  ImGui::PushID("this-session");
  list_row(Lead{std::nullopt, accounts.my_name()}, accounts.my_name(), "You", others.empty(), false,
           [&] { settings::value(settings::session_value(sharing.session() != nullptr, sharing.hosting())); });
  for (std::size_t i = 0; i < others.size(); ++i) {
    ImGui::PushID(int(i));
    // Other people's rows have nothing to operate, so the empty function leaves the full width to
    // the texts.
    list_row(Lead{std::nullopt, others[i].face}, others[i].name, "On your network", i + 1 == others.size(), false, {});
    ImGui::PopID();
  }
  ImGui::PopID();
  if (sharing.session()) return;

  // How to share, while this computer shares nothing.
  ImGui::Dummy(ImVec2(0, 44));
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 48));
  // Centres a tile of 48 by stepping back half of it: with 400 available it starts 176 from the
  // left. Rounding keeps its edges on whole pixels.
  const ImVec2 tmin(std::round(at.x + width / 2 - 24), at.y), tmax(tmin.x + 48, tmin.y + 48);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(tmin, tmax, ink(t.fill), 13.0f);
  icons::paint_sized(dl, ImVec2(tmin.x + 14, tmin.y + 14), ImVec2(tmax.x - 14, tmax.y - 14), icons::Icon::Users,
                     ink(t.text_quiet), 16.0f);
  ImGui::Dummy(ImVec2(0, 16));
  text_centred(15.0f, t.foreground, "Work together on your network");
  ImGui::Dummy(ImVec2(0, 6));
  text_centred(12.5f, t.text_faint, "Share from the top bar, and people nearby can join your canvas.");
}

}  // namespace

// The tab's entry point, called while the window's frame is being drawn. The temporary TeamTab
// lives until draw() returns, so the three arguments need to stay valid for this call only.
void settings::team_tab(accounts::Accounts& accounts, Window& window, share::Sharing& sharing) {
  TeamTab{accounts, window, sharing}.draw();
}

}  // namespace ui
