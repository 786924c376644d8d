// The settings window's Profile tab: who is signed in (avatar, name, address),
// the avatar editor, the display name field, the sign-in method and signing
// out. Every change goes through the account area.
#include <imgui_internal.h>

#include "ui/account/accounts.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/kit/icons.hpp"
#include "ui/onboarding/editor.hpp"
#include "ui/kit/paint.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/settings/tabs.hpp"
#include "ui/settings/widgets.hpp"
#include "ui/kit/widgets.hpp"

namespace ui {

namespace {

using paint::Family;
using settings::ink;

// Bundles what one frame of the tab needs; profile_tab builds it, calls draw and discards it. What
// must last between frames, the open editor and the half-typed name, lives in the window's view.
struct ProfileTab {
  accounts::Accounts& accounts;
  settings::Window& settings_window;
  settings::Host* settings_host;

  void draw();
  void avatar_settings();
  void push_toast(std::string text, toast::Level level) { settings_host->toast(std::move(text), level); }
};

void ProfileTab::avatar_settings() {
  settings::section_heading("Avatar");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The spot covers a fixed 340 by 36 area at the editor's top left, not the editor's measured
  // size.
  spot("avatar-editor", at, ImVec2(at.x + 340, at.y + 36));
  ImGui::PushID("avatar-settings");
  onboarding::editor::profile_editor(
      accounts.my_style(), accounts.my_name(),
      [this](std::optional<::avatar::style::Style> s) { accounts.set_my_style(std::move(s), true); });
  ImGui::PopID();
}

// Draws the header, the editor when open, then the account rows. Clicks in the header are handled
// before the editor is drawn, so it appears or goes in the same frame.
void ProfileTab::draw() {
  settings::Window::View& view = settings_window.view();
  const auto t = paint::tones();
  // Empty both without an account service and when the service has no user; the rows below treat
  // the two alike.
  const std::optional<account::model::User> user = accounts.service() ? accounts.service()->user() : std::nullopt;
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImDrawList* dl = w->DrawList;
  ImGui::Dummy(ImVec2(0, 28));

  // The header: avatar, name, address and the editor button.
  {
    const ImVec2 h0 = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(width, 88));
    const ImVec2 h1(h0.x + width, h0.y + 88);
    const float c = (h0.y + h1.y) / 2;
    // The Dummy has already reserved the 88-pixel header. The button and the avatar's hit area are
    // placed by moving the cursor, so this position is put back afterwards to keep the next
    // section under the header.
    const ImVec2 after = w->DC.CursorPos;
    avatar::paint(dl, accounts.my_name(), h0.x + 26, c, 26.0f);
    widgets::text_fit(dl, accounts.my_name(), Family::Proportional, 17.0f, ink(t.foreground), h0.x + 68, c - 10,
                      h1.x - (h0.x + 68));
    const std::string line = settings::email_line(user.has_value(), user ? user->email : std::nullopt,
                                                  user ? std::string_view(user->provider) : std::string_view());
    // Leaves 130 pixels free at the right, where the editor button stands.
    widgets::text_fit(dl, line, Family::Proportional, 12.5f, ink(t.text_faint), h0.x + 68, c + 12,
                      h1.x - (h0.x + 68) - 130);

    const bool open = view.editor_open;
    const std::string_view label = open ? "Done" : "Edit avatar";
    const ImVec2 ls = paint::text_size(Family::Proportional, 12.5f, label.data(), label.data() + label.size());
    // The button is as wide as its label plus 46: the text starts 33 in, leaving 13 at the right.
    // A label of 60 gives 106.
    const ImRect b(ImVec2(h1.x - (ls.x + 46), c - 15), ImVec2(h1.x, c + 15));
    const ImGuiID bid = ImGui::GetID("profile-editor-button");
    bool b_hovered = false, held = false, b_clicked = false;
    ImGui::SetCursorScreenPos(b.Min);
    ImGui::ItemSize(b.GetSize(), 0.0f);
    // ItemAdd returns false when the button is clipped out of view; it then gets no input and its
    // flags stay false.
    if (ImGui::ItemAdd(b, bid)) b_clicked = ImGui::ButtonBehavior(b, bid, &b_hovered, &held, 0);
    dl->AddRectFilled(b.Min, b.Max, ink(b_hovered ? t.fill_strong : t.fill), 15.0f);
    icons::paint_sized(dl, ImVec2(b.Min.x + 19 - 7, c - 7), ImVec2(b.Min.x + 19 + 7, c + 7),
                       open ? icons::Icon::Check : icons::Icon::Pencil, ink(t.text_quiet), 16.0f);
    dl->AddText(paint::font(Family::Proportional, 12.5f), 12.5f, ImVec2(b.Min.x + 33, c - ls.y / 2), ink(t.foreground),
                label.data(), label.data() + label.size());
    if (b_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    spot("edit-avatar", b.Min, b.Max);

    // A square of 56 around the avatar's centre, 2 pixels more on each side than its radius of 26.
    const ImRect a(ImVec2(h0.x + 26 - 28, c - 28), ImVec2(h0.x + 26 + 28, c + 28));
    const ImGuiID aid = ImGui::GetID("profile-avatar");
    bool a_hovered = false, a_clicked = false;
    ImGui::SetCursorScreenPos(a.Min);
    ImGui::ItemSize(a.GetSize(), 0.0f);
    if (ImGui::ItemAdd(a, aid)) a_clicked = ImGui::ButtonBehavior(a, aid, &a_hovered, &held, 0);
    // The button toggles the editor, while the avatar only opens it. `open` was read before the
    // click, so the button's label changes in the next frame.
    if (b_clicked) view.editor_open = !open;
    else if (a_clicked && !open) view.editor_open = true;
    w->DC.CursorPos = after;
  }

  if (view.editor_open) avatar_settings();

  settings::section_heading("Account");
  settings::setting_row("Display name", "What others see on your cursor and terminals.", 232, true, [&] {
    // A draft in edited_name takes precedence over the account's name; without one the field shows
    // that name.
    std::string text = view.edited_name ? *view.edited_name : accounts.my_name();
    const widgets::Response box = settings::slot(ImVec2(232, 34));
    dl->AddRectFilled(box.min, box.max, ink(t.fill), 9.0f);
    spot("name-field", box.min, box.max);
    const settings::LineEdit e = settings::line_edit("profile-name", text, "", 13.5f, ink(t.foreground), 80,
                                                     ImVec2(box.min.x + 12, box.min.y + 5),
                                                     ImVec2(box.max.x - 12, box.max.y - 5));
    // Keep stores the text as the draft for the next frame. Apply and Drop both clear the draft,
    // so the field then reads the account's name again.
    switch (settings::name_step(e.lost_focus, settings::escape_pressed(), e.focused, text, accounts.my_name())) {
      case settings::NameStep::Keep: view.edited_name = std::move(text); break;
      case settings::NameStep::Apply:
        view.edited_name.reset();
        accounts.set_my_name(std::move(text), true);
        push_toast("Name updated", toast::Level::Success);
        break;
      case settings::NameStep::Drop: view.edited_name.reset(); break;
    }
  });
  settings::setting_row("Email", "The address you sign in with.", 232, true, [&] {
    const widgets::Response box = settings::slot(ImVec2(232, 34));
    dl->AddRectFilled(box.min, box.max, ink(t.surface_low), 9.0f);
    const std::string shown = user && user->email ? *user->email : std::string("\xE2\x80\x94");
    widgets::text_fit(dl, shown, Family::Proportional, 13.5f, ink(t.text_quiet), box.min.x + 12,
                      (box.min.y + box.max.y) / 2, (box.max.x - box.min.x) - 24);
  });
  settings::setting_row("Signed in with", std::nullopt, 120, true, [&] {
    settings::value(settings::provider_label(user.has_value(), user ? std::string_view(user->provider) : ""));
  });
  widgets::Response sign_out_button;
  settings::setting_row("Sign out", std::nullopt, 110, false, [&] {
    sign_out_button = settings::quiet("Sign out", t.red);
    spot("sign-out", sign_out_button.min, sign_out_button.max);
  });
  // Asked in each frame, with the click as just one of its inputs: signing out follows its answer,
  // not the click itself. The response is declared outside the row's lambda because it is needed
  // here.
  if (accounts.sign_out_asked(sign_out_button.clicked, sign_out_button.min, sign_out_button.max)) {
    settings_window.close(false, *settings_host);
    accounts.sign_out();
  }
}

}  // namespace

void settings::profile_tab(accounts::Accounts& accounts, Window& window, Host& host) {
  ProfileTab{accounts, window, &host}.draw();
}

}  // namespace ui
