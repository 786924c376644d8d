// The step column: one step of the flow, top to bottom, 340 points wide.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "appearance/text.hpp"
#include "avatar/style.hpp"
#include "ui/term/agents.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/kit/text_rules.hpp"
#include "ui/onboarding/browser_link.hpp"
#include "ui/onboarding/editor.hpp"
#include "ui/onboarding/flow.hpp"
#include "ui/onboarding/parts.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::onboarding {

using icons::Icon;
using parts::kColumn;

namespace {

// Takes no room when there is no error, so callers can call it unconditionally.
void error_line(const std::optional<std::string>& error) {
  if (!error) return;
  parts::gap(14);
  // An error can arrive while the column is still fading in; it is shown at full strength at once.
  parts::set_opacity(1.0f);
  parts::centered({{*error, paint::Family::Proportional, 13.5f, paint::tones().red}});
}

// Adds a control's rectangle to this frame's list, which column empties before each step is drawn.
void mark(Onboarding& o, std::string label, ImVec2 min, ImVec2 max) {
  o.drawn.push_back({std::move(label), {min.x, min.y, max.x, max.y}});
}

// A moment later than now gives 0, so animations start from their first position instead of
// running on a negative time.
float since(base::Instant then, base::Instant now) {
  return now < then ? 0.0f : float(base::seconds_between(then, now));
}

}  // namespace

// Draws the current step and acts on its input in the same pass. A step may change the step or end
// the flow, so nothing after the switch may rely on state_.
void Flow::column(const Frame& f, Host& host) {
  state_->drawn.clear();
  switch (state_->step) {
    case OnboardingStep::welcome: {
      parts::reveal();
      const ImVec2 p = ImGui::GetCursorScreenPos();
      // The dummy reserves the space in the layout; the crowd is then drawn over it at the saved
      // position. The other hand-drawn blocks in this file work the same way.
      ImGui::Dummy(ImVec2(kColumn, 118));
      parts::crowd(p, ImVec2(p.x + kColumn, p.y + 118), 0);
      parts::gap(30);
      parts::title("Build together, live.");
      parts::gap(12);
      parts::reveal();
      parts::centered({{"Terminals, agents and files on one canvas.", paint::Family::Proportional, 15, paint::tones().text_quiet}});
      parts::gap(36);
      parts::reveal();
      const auto start = parts::button_w("Get started", Icon::ArrowRight, false, kColumn, true);
      mark(*state_, "Get started", start.min, start.max);
      if (start.clicked || parts::enter_pressed()) set_step(OnboardingStep::sign_in, f, host);
      break;
    }
    case OnboardingStep::sign_in: sign_in_step(f, host); break;
    case OnboardingStep::code: code_step(f, host); break;
    case OnboardingStep::hello: hello_step(f, host); break;
    case OnboardingStep::name: name_step(f, host); break;
    case OnboardingStep::folder: folder_step(f, host); break;
  }
}

// Has two faces. While a browser sign-in is pending, a waiting view with Cancel replaces the form;
// otherwise come the provider buttons, the divider and the e-mail field. Results do not arrive
// here: poll_task picks them up at the start of a later frame.
void Flow::sign_in_step(const Frame& f, Host& host) {
  auto& o = *state_;
  const auto t = paint::tones();
  parts::title("Sign in");
  parts::gap(12);
  parts::reveal();
  parts::centered({{o.notice ? *o.notice : std::string_view("New here? This creates your account."),
                    paint::Family::Proportional, 15, t.text_quiet}});
  parts::gap(32);
  if (o.browser_pending()) {
    const auto& b = std::get<Task::Browser>(o.task->job);
    // Asked again each frame, so the waiting panel gives way to the link as soon as there is one.
    if (auto link = onboarding::unopened_link()) {
      // No browser came up: the link to open by hand; the sign-in still
      // waits for it.
      parts::centered({{"Your browser didn't open. Open this link in a browser to continue:",
                        paint::Family::Proportional, 13.5f, t.text_quiet}});
      parts::gap(8);
      const widgets::Measure measure = [](std::string_view s) {
        return paint::text_size(paint::Family::Monospace, 12, s.data(), s.data() + s.size()).x;
      };
      // The line shows the link cut to the column's width; Copy puts the whole link on the
      // clipboard.
      parts::centered({{widgets::fit_text(*link, kColumn, measure).shown, paint::Family::Monospace, 12, t.foreground}});
      parts::gap(10);
      const auto copy = parts::button_w("Copy link", Icon::Copy, true, kColumn, true);
      mark(o, "Copy link", copy.min, copy.max);
      if (copy.clicked) {
        ImGui::SetClipboardText(link->c_str());
        f.toast("Link copied.");
      }
    } else {
      parts::waiting_panel(b.provider == account::oauth::Provider::GitHub ? Icon::GitHub : Icon::Google,
                           "Finish in your browser");
    }
    parts::gap(12);
    parts::reveal();
    // b refers into the task that Cancel destroys, so it must not be read below this line.
    if (parts::button_w("Cancel", std::nullopt, true, kColumn, true).clicked) o.drop_task();
    error_line(o.error);
    return;
  }
  // In this part of the step a running task means a code is being sent; it switches off the
  // buttons and the field so that a second job is not started.
  const bool busy = o.busy();
  const bool sending = o.task && std::holds_alternative<Task::SendCode>(o.task->job);
  // Browser providers: only GitHub and Google ever get a button, whatever
  // else the backend lists (e-mail has its own field below).
  struct Provider {
    account::oauth::Provider id;
    std::string_view key, label;
    Icon icon;
  };
  static constexpr Provider kProviders[] = {
      {account::oauth::Provider::GitHub, "github", "Continue with GitHub", Icon::GitHub},
      {account::oauth::Provider::Google, "google", "Continue with Google", Icon::Google}};
  int shown = 0;
  for (const auto& p : kProviders) {
    using S = Providers::State;
    // While the list is pending no provider is shown, and after a failed fetch both are, so a lost
    // request does not take away a way to sign in. A known list shows just the ones it names.
    const bool show = o.providers.state == S::unknown ||
                      (o.providers.state == S::known &&
                       std::find(o.providers.names.begin(), o.providers.names.end(), p.key) != o.providers.names.end());
    if (!show) continue;
    ++shown;
    parts::reveal();
    const auto r = parts::button_w(p.label, p.icon, true, kColumn, !busy);
    mark(o, std::string(p.label), r.min, r.max);
    if (o.last_method && *o.last_method == p.key) parts::last_used(r.min, r.max);
    if (r.clicked) start_browser_sign_in(p.id, f, host);
    parts::gap(10);
    // Once the browser job has started, the rest of the form no longer applies; the next frame
    // draws the waiting view.
    if (!state_ || o.browser_pending()) return;
  }
  // The divider separates two choices, so without a provider button above it there is none.
  if (shown > 0) {
    parts::reveal();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kColumn, 28));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The lines stop 20 points either side of the centre to leave room for the word.
    const float cy = p.y + 14, c = p.x + kColumn / 2;
    dl->AddLine(ImVec2(p.x, cy), ImVec2(c - 20, cy), parts::ink(t.line));
    dl->AddLine(ImVec2(c + 20, cy), ImVec2(p.x + kColumn, cy), parts::ink(t.line));
    const ImVec2 ts = paint::text_size(paint::Family::Proportional, 12, "or");
    dl->AddText(paint::font(paint::Family::Proportional, 12), 12, ImVec2(c - ts.x / 2, cy - ts.y / 2), parts::ink(t.text_faint), "or");
    parts::gap(10);
  }
  const auto [submitted, changed] = parts::field(o.email, "you@yourcompany.com", Icon::Mail, "onboarding-email", !busy);
  // The message was about the old text, so the first edit clears it.
  if (changed) o.error.reset();
  parts::gap(10);
  const bool valid = looks_like_email(o.email);
  parts::reveal();
  // Enabled by !busy and not by valid: a press on a malformed address has to go through so that
  // the reason can be shown below.
  const auto r = parts::button_w(sending ? "Sending code\xe2\x80\xa6" : "Continue with email", std::nullopt, !valid, kColumn, !busy);
  if (o.last_method && *o.last_method == "email" && !sending) parts::last_used(r.min, r.max);
  // Enter in the field and a click take the same path. busy was read before the field was drawn,
  // so it holds for the whole frame.
  if (!busy && (r.clicked || submitted)) {
    if (valid)
      send_code(f, host);
    else
      o.error = appearance::text::trim(o.email).empty() ? "Enter your email address." : "That email address doesn't look right.";
  }
  error_line(o.error);
  parts::gap(24);
  parts::reveal();
  parts::centered({{"We keep your name, email and basic usage. Never your code, terminals or files.",
                    paint::Family::Proportional, 12, t.text_faint}});
}

// Collects the six characters and checks them with verify_code. The resend link goes through
// send_code again, and poll_task answers it with a toast because the step is already code.
void Flow::code_step(const Frame& f, Host& host) {
  auto& o = *state_;
  const auto t = paint::tones();
  parts::title("Check your email");
  parts::gap(12);
  parts::reveal();
  const std::string address(appearance::text::trim(o.email));
  parts::centered({{"Enter the code sent to ", paint::Family::Proportional, 15, t.text_quiet},
                   {address, paint::Family::Proportional, 15, t.foreground}});
  parts::gap(30);
  const bool verifying = o.task && std::holds_alternative<Task::Verify>(o.task->job);
  // code_boxes edits the string in place, so a copy from before is what reveals an edit.
  const std::string before = o.code;
  parts::code_boxes(o.code, o.error.has_value(), !verifying);
  const bool changed = o.code != before;
  if (changed) o.error.reset();
  parts::gap(16);
  // A check in progress makes this false, which blocks the button, Enter and the automatic submit
  // together.
  const bool ready = !verifying && o.code.size() == 6;
  parts::reveal();
  const auto r = parts::button_w(verifying ? "Checking\xe2\x80\xa6" : "Continue", std::nullopt, false, kColumn, ready);
  // Completing the sixth character submits by itself. A rejected code that is left as it was does
  // not go out again each frame, because changed is false; a click or Enter retries it.
  if (ready && (r.clicked || changed || parts::enter_pressed())) verify_code(f, host);
  error_line(o.error);
  parts::gap(18);
  const auto now = f.now;
  if (o.code_sent_at && since(*o.code_sent_at, now) < 60) {
    // Rounds up to the second being waited out: after 12.3 s, floor(47.7) + 1 shows 48, and after
    // 59.9 s it shows 1.
    const int n = int(std::floor(60 - since(*o.code_sent_at, now))) + 1;
    parts::link("Resend in " + std::to_string(n) + "s", false);
    // Nothing else redraws an idle screen, so the countdown asks for a frame twice a second.
    f.ctx.request_repaint_after(0.5);
  } else if (parts::link("Resend code", !o.task)) {
    send_code(f, host);
  }
}

// Greets the new user while their avatar pops up among the crowd. Two clocks drive it: t counts
// from the start of the step for the entrance, T runs on ImGui's time for the bouncing.
void Flow::hello_step(const Frame& f, Host& host) {
  auto& o = *state_;
  const auto tn = paint::tones();
  const auto now = f.now;
  const float t = since(o.step_at, now);
  const float T = float(ImGui::GetTime());
  parts::reveal();
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kColumn, 140));
  // Full bounce for the first 1.2 s, then a straight fall to none at 2.4 s; at 1.8 s it is 0.5.
  const float hop = std::clamp(1 - std::max(t - 1.2f, 0.0f) / 1.2f, 0.0f, 1.0f);
  parts::crowd(a, ImVec2(a.x + kColumn, a.y + 140), hop);
  // The random style is handed to the host at once, so later frames and the name step show the
  // same face instead of drawing a new one each time.
  if (!host.my_style()) host.set_my_style(editor::random_style(), false);
  const auto style = host.my_style() ? *host.my_style() : editor::random_style();
  // The user's avatar enters 0.35 s after the step starts; before that the frame just keeps
  // repainting.
  const float u = t - 0.35f;
  if (u <= 0) {
    f.ctx.request_repaint();
  } else {
    if (u < 1.2f) f.ctx.request_repaint();
    // A damped spring from 0 to 1. It overshoots to about 1.16 near u = 0.26, where the cosine
    // reaches -1, so the radius peaks near 35 before it settles at 30.
    const float s = std::max(1 - std::exp(-7 * u) * std::cos(12 * u), 0.0f);
    const float R = 30 * s;
    // At rest the 30 point circle touches the bottom of the 140 point block; the bounce lifts it
    // by up to 13 points and fades with hop.
    const ImVec2 C(a.x + kColumn / 2, a.y + 140 - 30 - 13 * hop * std::fabs(std::sin(5.6f * T)));
    const std::string key = "\x01onboarding-me";
    // The style has to be stored under the key first, since the colour and the painting below look
    // it up by that key.
    avatar::put_style(key, style, false);
    const ImU32 K = avatar::color(key);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Replaces the top byte, where ImGui's default packing keeps alpha, and leaves the colour as
    // it was.
    auto with_alpha = [&](ImU32 c, int al) { return (c & 0x00ffffffu) | (ImU32(al) << 24); };
    // The background disc covers the crowd behind the avatar. The three tinted discs then shrink
    // as their alpha grows, which makes a halo that thickens towards the avatar.
    dl->AddCircleFilled(C, 1.45f * R, parts::ink(tn.background), 48);
    dl->AddCircleFilled(C, 1.45f * R, parts::ink(with_alpha(K, 18)), 48);
    dl->AddCircleFilled(C, 1.25f * R, parts::ink(with_alpha(K, 26)), 48);
    dl->AddCircleFilled(C, 1.08f * R, parts::ink(with_alpha(K, 34)), 48);
    avatar::paint(dl, key, C.x, C.y, R);
    // The "you" label waits until u = 0.25 and is fully visible at 0.55, when the avatar has
    // mostly settled.
    const float al = std::clamp((u - 0.25f) / 0.3f, 0.0f, 1.0f);
    if (al > 0) {
      // Weighs the channels by perceived brightness to choose readable text: white gives 255 and
      // gets dark text, pure red gives about 76 and gets light text.
      const float r = float(K & 0xff), g = float((K >> 8) & 0xff), b = float((K >> 16) & 0xff);
      const ImU32 tc = 0.299f * r + 0.587f * g + 0.114f * b > 150 ? IM_COL32(23, 20, 19, 255) : IM_COL32(236, 233, 230, 255);
      const ImVec2 ts = paint::text_size(paint::Family::Medium, 11.5f, "you");
      const ImVec2 pc(a.x + kColumn / 2, a.y + 140 + 10);
      const ImVec2 pa(pc.x - (ts.x + 14) / 2, pc.y - (ts.y + 6) / 2), pb(pc.x + (ts.x + 14) / 2, pc.y + (ts.y + 6) / 2);
      dl->AddRectFilled(pa, pb, paint::fade(K | 0xff000000u, al), std::round((ts.y + 6) / 2));
      dl->AddText(paint::font(paint::Family::Medium, 11.5f), 11.5f, ImVec2(pc.x - ts.x / 2, pc.y - ts.y / 2), paint::fade(tc, al), "you");
    }
  }
  parts::gap(38);
  // A view into o.name, so it has to be used before anything changes the name. A blank name is
  // greeted as "there".
  std::string_view first = appearance::text::first_word(o.name);
  parts::title("Welcome, " + std::string(first.empty() ? "there" : first) + ".");
  parts::gap(12);
  parts::reveal();
  parts::centered({{"Two quick things and you're in.", paint::Family::Proportional, 15, tn.text_quiet}});
  parts::gap(36);
  parts::reveal();
  const auto go = parts::button_w("Continue", Icon::ArrowRight, false, kColumn, true);
  mark(*state_, "Continue", go.min, go.max);
  if (go.clicked || parts::enter_pressed()) set_step(OnboardingStep::name, f, host);
}

// Draws either the avatar editor or the name form, both on the same step, so opening the editor
// does not move the progress pills. Style changes go to the host at once and are read back next
// frame.
void Flow::name_step(const Frame& f, Host& host) {
  auto& o = *state_;
  const auto tn = paint::tones();
  const auto now = f.now;
  // A preset can start the flow on this step without passing hello, so the style is ensured here
  // too.
  if (!host.my_style()) host.set_my_style(editor::random_style(), false);
  const auto style = host.my_style() ? *host.my_style() : editor::random_style();
  if (o.editor_open) {
    // The block's height is not known beforehand, so its rectangle is taken from the cursor before
    // and after it is drawn.
    const ImVec2 preview_at = ImGui::GetCursorScreenPos();
    onboarding::editor::preview(style, o.style_changed_at, 44);
    mark(o, "Preview", preview_at, ImVec2(preview_at.x + kColumn, ImGui::GetCursorScreenPos().y));
    parts::gap(14);
    const ImVec2 title_at = ImGui::GetCursorScreenPos();
    parts::title("Make it yours");
    mark(o, "Make it yours", title_at, ImVec2(title_at.x + kColumn, ImGui::GetCursorScreenPos().y));
    parts::gap(22);
    const ImVec2 tabs = ImGui::GetCursorScreenPos();
    // Records the top edge of the tab row, one point high, before the studio draws it.
    mark(o, "Tabs", tabs, ImVec2(tabs.x + kColumn, tabs.y + 1));
    auto [tab, picked] = onboarding::editor::studio(style, onboarding::editor::Tab(o.editor_tab));
    // The tab lives in the record because the studio is handed it anew each frame; it also
    // survives closing the editor.
    o.editor_tab = std::uint8_t(tab);
    if (picked) {
      host.set_my_style(*picked, false);
      // Restarts the preview's change animation. The preview is already drawn by now, so the new
      // style appears next frame.
      o.style_changed_at = now;
    }
    parts::gap(24);
    parts::reveal();
    // Two 165 point buttons and the 10 point gap fill the 340 point column exactly.
    const auto shuffle_button = parts::button_w("Shuffle", Icon::Dices, true, 165, true);
    mark(o, "Shuffle", shuffle_button.min, shuffle_button.max);
    ImGui::SameLine(0, 10);
    const auto done_button = parts::button_w("Done", std::nullopt, false, 165, true);
    mark(o, "Done", done_button.min, done_button.max);
    const bool shuffle = shuffle_button.clicked, done = done_button.clicked;
    if (shuffle) {
      // Rerolls from the style in use; the Shuffle pill on the name form starts from a fresh one
      // instead.
      host.set_my_style(editor::reroll(style), false);
      o.style_changed_at = now;
    }
    if (done || parts::enter_pressed()) {
      // Done closes the editor the way Escape and Back do, sliding the form in from the left.
      // There is nothing to keep here, as each change has already reached the host.
      o.editor_open = false;
      o.step_at = now;
      o.no_reveal = true;
    }
    // The name form below must not be drawn under the editor in the same frame.
    return;
  }
  onboarding::editor::preview(style, o.style_changed_at, 36);  // a revealed block of its own
  parts::gap(8);
  parts::reveal();
  // The two pills.
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kColumn, 32));
    const std::string_view labels[] = {"Customize", "Shuffle"};
    const Icon icons_[] = {Icon::Pencil, Icon::Dices};
    // Starts with the gap between the pills. Each pill adds 47 points to its text: 33 before it
    // for the padding and icon, 14 after it.
    float w[2], total = 8;
    for (int i = 0; i < 2; ++i) {
      w[i] = paint::text_size(paint::Family::Proportional, 12.5f, labels[i].data(), labels[i].data() + labels[i].size()).x + 47;
      total += w[i];
    }
    float x = p.x + (kColumn - total) / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 2; ++i) {
      const ImRect bb(ImVec2(x, p.y), ImVec2(x + w[i], p.y + 32));
      mark(o, std::string(labels[i]), bb.Min, bb.Max);
      // Sets these ids apart from other widgets with the same label, such as the editor's Shuffle
      // button.
      ImGui::PushID("onboarding-pill");
      const ImGuiID id = ImGui::GetID(labels[i].data(), labels[i].data() + labels[i].size());
      ImGui::PopID();
      bool hovered = false, held = false, clicked = false;
      if (ImGui::ItemAdd(bb, id)) clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
      const float h = parts::animate(id, hovered, 0.12f);
      dl->AddRectFilled(bb.Min, bb.Max, parts::ink(parts::mix(tn.fill, tn.fill_strong, h)), 16);
      // The half point inset centres the one point outline on pixels, so it stays sharp.
      dl->AddRect(ImVec2(bb.Min.x + 0.5f, bb.Min.y + 0.5f), ImVec2(bb.Max.x - 0.5f, bb.Max.y - 0.5f),
                  parts::ink(parts::mix(tn.line, tn.text_faint, 0.6f * h)), 16);
      const ImU32 k = parts::ink(parts::mix(tn.text_quiet, tn.foreground, h));
      paint::icon(dl, ImVec2(x + 12, p.y + 9), ImVec2(x + 26, p.y + 23), std::uint8_t(icons_[i]), k, 16);
      const ImVec2 ts = paint::text_size(paint::Family::Proportional, 12.5f, labels[i].data(), labels[i].data() + labels[i].size());
      dl->AddText(paint::font(paint::Family::Proportional, 12.5f), 12.5f, ImVec2(x + 33, p.y + 16 - ts.y / 2), k,
                  labels[i].data(), labels[i].data() + labels[i].size());
      if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (clicked && i == 0) {
        o.editor_open = true;
        o.step_at = now;
        // Opening the editor counts as going forward, so it slides in from the right.
        o.no_reveal = false;
      }
      if (clicked && i == 1) {
        ::avatar::style::Style fresh;
        // Everything but the seed keeps its default, so features chosen in the editor are
        // discarded.
        fresh.seed = onboarding::editor::seed_text(onboarding::editor::entropy());
        host.set_my_style(fresh, false);
        o.style_changed_at = now;
      }
      x += w[i] + 8;
    }
  }
  parts::gap(22);
  parts::title("What should we call you?");
  parts::gap(12);
  parts::reveal();
  parts::centered({{"Shown next to your cursor.", paint::Family::Proportional, 15, tn.text_quiet}});
  parts::gap(30);
  const auto [submitted, changed] = parts::field(o.name, "Your name", Icon::User, "onboarding-name", true);
  (void)changed;
  // Cuts the text right after the field has edited it, so nothing below sees a longer name. The
  // limit is in characters, not bytes, so an accented letter is not split.
  if (appearance::text::char_count(o.name) > 80) o.name = std::string(appearance::text::first_chars(o.name, 80));
  parts::gap(12);
  // A name of spaces alone does not count, and it holds back both the button and Enter.
  const bool ok = !appearance::text::trim(o.name).empty();
  parts::reveal();
  const auto continue_button = parts::button_w("Continue", Icon::ArrowRight, false, kColumn, ok);
  mark(o, "Continue", continue_button.min, continue_button.max);
  const bool go = continue_button.clicked;
  if (ok && (go || submitted)) {
    // The flag is true here, where the earlier calls in the flow pass false: Continue is the point
    // at which the name and avatar are confirmed.
    host.set_my_name(appearance::text::trim(o.name), true);
    // Reads the style from the host again instead of using the local copy, which may predate a
    // Shuffle click in this frame.
    host.set_my_style(host.my_style(), true);
    set_step(OnboardingStep::folder, f, host);
  }
}

// The last step: shows the current folder as a clickable card, lists the agents that can be
// started, and ends the flow.
void Flow::folder_step(const Frame& f, Host& host) {
  const auto tn = paint::tones();
  parts::title("Pick a home folder");
  parts::gap(12);
  parts::reveal();
  parts::centered({{"Terminals and agents start here.", paint::Family::Proportional, 15, tn.text_quiet}});
  parts::gap(30);
  parts::reveal();
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImRect bb(p, ImVec2(p.x + kColumn, p.y + 62));
    mark(*state_, "Change", bb.Min, bb.Max);
    // Advances the layout past the card. ItemAdd only registers it for input, so without this the
    // next block would be drawn on top of it.
    ImGui::ItemSize(bb.GetSize(), 0);
    const ImGuiID id = ImGui::GetID("onboarding-folder");
    bool hovered = false, held = false, clicked = false;
    if (ImGui::ItemAdd(bb, id)) clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
    const float h = parts::animate(id, hovered, 0.12f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(bb.Min, bb.Max, parts::ink(parts::mix(tn.fill, tn.fill_strong, h)), 12);
    dl->AddRect(ImVec2(bb.Min.x + 0.5f, bb.Min.y + 0.5f), ImVec2(bb.Max.x - 0.5f, bb.Max.y - 0.5f),
                parts::ink(parts::mix(tn.line, tn.text_faint, 0.6f * h)), 12);
    const std::string name = f.root.filename().string();
    // A path with no last part, such as the root, is labelled "Home". Folder names can hold any
    // characters, so both the label and the path are sanitized before drawing.
    const std::string label = name.empty() ? std::string("Home") : appearance::text::sanitize(name);
    const float cy = p.y + 31;
    widgets::badge(dl, ImVec2(p.x + 14, cy - 15), ImVec2(p.x + 44, cy + 15), label);
    // The text gets 200 points from x + 56, ending well before the right-aligned "Change".
    widgets::text_fit(dl, label, paint::Family::Medium, 14, parts::ink(tn.foreground), p.x + 56, cy - 9, kColumn - 140);
    widgets::path_fit(dl, appearance::text::sanitize(f.root.string()), paint::Family::Proportional, 12,
                      parts::ink(tn.text_faint), p.x + 56, cy + 10, kColumn - 140);
    const ImVec2 ts = paint::text_size(paint::Family::Proportional, 13, "Change");
    dl->AddText(paint::font(paint::Family::Proportional, 13), 13, ImVec2(bb.Max.x - 16 - ts.x, cy - ts.y / 2),
                parts::ink(parts::mix(tn.text_quiet, tn.foreground, h)), "Change");
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The card draws f.root, so a new choice shows once a later frame carries it.
    if (clicked) host.pick_workspace();
  }
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& [label, command] : f.agents) {
    // Keeps the first six hits in the order of f.agents and stops searching the path after that,
    // which matters because this runs every frame.
    if (found.size() == 6) break;
    // Looks up the program alone; arguments in the command would make the search fail.
    if (app::on_path(appearance::text::first_word(command))) found.emplace_back(label, command);
  }
  if (!found.empty()) {
    parts::gap(24);
    parts::reveal();
    parts::centered({{"Agents found on this computer", paint::Family::Proportional, 12, tn.text_faint}});
    parts::gap(10);
    parts::reveal();
    // Starts with one empty row so that back() is valid from the first chip.
    std::vector<std::vector<std::pair<std::size_t, float>>> rows(1);
    float row_w = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const float w = paint::text_size(paint::Family::Proportional, 13, found[i].first.c_str()).x + 42;
      // Wraps when the next chip and its gap no longer fit: widths 120 and 110 take 238, and a
      // further 100 would make 346, over 340. The check for an empty row keeps a chip wider than
      // the column from leaving a blank row before it.
      if (!rows.back().empty() && row_w + 8 + w > kColumn) {
        rows.emplace_back();
        row_w = 0;
      }
      row_w += (rows.back().empty() ? 0 : 8) + w;
      // Keeps the width beside the index, so the drawing below uses the same sizes the wrapping
      // was decided with.
      rows.back().emplace_back(i, w);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r > 0) parts::gap(8);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(kColumn, 30));
      // Starts at -8 because n chips have n - 1 gaps; 120 and 110 come to 238, and the row is
      // centred by that.
      float total = -8;
      for (const auto& c : rows[r]) total += c.second + 8;
      float x = p.x + (kColumn - total) / 2;
      for (const auto& [i, w] : rows[r]) {
        dl->AddRectFilled(ImVec2(x, p.y), ImVec2(x + w, p.y + 30), parts::ink(tn.fill), 15);
        dl->AddRect(ImVec2(x + 0.5f, p.y + 0.5f), ImVec2(x + w - 0.5f, p.y + 29.5f), parts::ink(tn.line), 15);
        paint::icon(dl, ImVec2(x + 10.5f, p.y + 7.5f), ImVec2(x + 25.5f, p.y + 22.5f),
                    std::uint8_t(icons::for_agent(found[i].second)), parts::ink(tn.text_quiet), 16);
        const ImVec2 ts = paint::text_size(paint::Family::Proportional, 13, found[i].first.c_str());
        dl->AddText(paint::font(paint::Family::Proportional, 13), 13, ImVec2(x + 32, p.y + 15 - ts.y / 2),
                    parts::ink(tn.foreground), found[i].first.c_str());
        x += w + 8;
      }
    }
  }
  parts::gap(30);
  parts::reveal();
  const auto open = parts::button_w("Open quillmesh", Icon::ArrowRight, false, kColumn, true);
  mark(*state_, "Open quillmesh", open.min, open.max);
  if (open.clicked || parts::enter_pressed()) {
    // Ends the flow. stage checks state_ after the column for this reason, and the lines below use
    // only host and f.
    state_.reset();
    host.announce_launch(true);
    f.toast("You're all set, " + host.my_name(), toast::Level::Success);
  }
}

}  // namespace ui::onboarding
