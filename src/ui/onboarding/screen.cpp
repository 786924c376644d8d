// The onboarding screen of each frame: the controller that turns the sign-in
// jobs' results into state, the Escape key, and the stage that lays out the
// brand, the step column, Back, the progress pills and the demonstration
// canvas.
#include <imgui.h>
#include <imgui_internal.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "account/service.hpp"
#include "appearance/text.hpp"
#include "avatar/style.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/onboarding/flow.hpp"
#include "ui/onboarding/hero.hpp"
#include "ui/onboarding/model.hpp"
#include "ui/onboarding/parts.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::onboarding {

namespace {
// The window being drawn has the keyboard and is not minimised.
bool window_awake() {
  // Without SDL video there is no window to ask, so the screen counts as awake instead of staying
  // frozen.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return true;
  SDL_Window* w = SDL_GL_GetCurrentWindow();
  // The window asked about is the one whose GL context is current, so focus on another window of
  // the same program counts as not awake.
  return w && SDL_GetKeyboardFocus() == w && !(SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED);
}
}  // namespace

namespace {

constexpr std::string_view kStopped = "Sign-in stopped unexpectedly. Try again.";

}  // namespace

// Leaves the task alone until its job is done, then moves the result out and drops the task.
// Browser and Verify both end in signed_in and share the tail below; SendCode has no session to
// hand on and finishes inside its own branch.
void Flow::poll_task(const Frame& f, Host& host) {
  auto& o = *state_;
  if (!o.task) return;
  std::optional<SignInResult> signed_in;
  std::string method;
  if (auto* b = std::get_if<Task::Browser>(&o.task->job)) {
    if (!b->job.done()) return;
    method = std::string(account::oauth::provider_name(b->provider));
    // take() is empty when the job threw. Turning that into an ordinary failure lets the tail
    // handle one kind of error.
    signed_in = b->job.take().value_or(SignInResult(base::fail(std::string(kStopped))));
  } else if (auto* v = std::get_if<Task::Verify>(&o.task->job)) {
    if (!v->job.done()) return;
    method = "email";
    signed_in = v->job.take().value_or(SignInResult(base::fail(std::string(kStopped))));
  } else if (auto* s = std::get_if<Task::SendCode>(&o.task->job)) {
    if (!s->job.done()) return;
    // Two layers can fail here: an empty outer value means the job threw, a failed inner status
    // means sending was refused. The result is moved out before the reset because s points into
    // the task being destroyed.
    auto got = s->job.take();
    o.task.reset();
    if (!got) {
      o.error = std::string(kStopped);
    } else if (!*got) {
      o.error = (*got).error().message;
    } else {
      // Starts the 60 second wait that code_step counts down before it offers another code.
      o.code_sent_at = f.ctx.clock().now();
      // Already on the code step means this was a resend, so a toast is enough. A first send comes
      // from the sign-in step and moves on.
      if (o.step == OnboardingStep::code)
        f.toast("We sent you a new code");
      else
        set_step(OnboardingStep::code, f, host);
    }
    return;
  }
  // b and v dangle from here on; method and signed_in are copies that outlive the task.
  o.task.reset();
  if (!*signed_in) {
    o.error = signed_in->error().message;
    return;
  }
  // This may end the flow and destroy the record, so nothing after it may use o.
  complete_sign_in(std::move(**signed_in), method, f, host);
}

// Takes a finished sign-in through saving, the usage event, the remembered method and the host's
// profile, in that order. A returning user leaves the flow here; a new one goes on to hello.
void Flow::complete_sign_in(SignedIn in, const std::string& method, const Frame& f, Host& host) {
  auto& o = *state_;
  auto& service = *host.account();
  const auto& profile = in.profile;
  std::string name = in.session.user.name;
  // The profile's display name wins over the session's name unless it is missing or blank.
  if (profile && profile->display_name && !appearance::text::trim(*profile->display_name).empty())
    name = *profile->display_name;
  // Without a profile row the user counts as new and walks through the remaining steps.
  const bool returning = profile && profile->onboarded_at.has_value();
  // A session that could not be stored stops everything below: no event, no file, no step change,
  // just the error on the current step.
  if (auto ok = service.signed_in(in.session); !ok) {
    o.error = "Signed in, but couldn't save it to your keyring: " + ok.error().message;
    return;
  }
  service.track("account.signed_in", account::json::Json{{"method", method}, {"returning", returning}});
  if (f.live) {
    const auto user = service.user();
    const auto folder = service.dir();
    std::error_code ec;
    // Errors from creating the folder and writing the file are dropped on purpose-built paths: the
    // file only feeds the next sign-in's hints, so its loss must not block this one.
    std::filesystem::create_directories(folder, ec);
    (void)account::service::write_private(folder / "last-sign-in",
                                          last_sign_in_text(method, user ? user->email : std::nullopt));
  }
  host.set_my_name(name, false);
  host.profile_known();
  // A style that does not parse is skipped; hello_step picks a random one if the host then has
  // none.
  if (profile && profile->avatar)
    if (auto style = ::avatar::style::Style::from_json(*profile->avatar)) host.set_my_style(*style, false);
  if (const auto user = service.user()) host.after_sign_in(user->id);
  if (returning) {
    // Destroys the record o refers to, so the lines below use only host and f. The name was given
    // to the host above, which is where the toast reads it.
    state_.reset();
    host.announce_launch(false);
    f.toast("Welcome back, " + host.my_name(), toast::Level::Success);
    return;
  }
  // Fills the greeting on hello and the field on the name step.
  o.name = name;
  set_step(OnboardingStep::hello, f, host);
}

// Does one thing per frame however many presses arrived, trying the innermost first: a pending
// browser sign-in, then the open editor, then the step itself. On welcome and hello, with nothing
// pending, it does nothing.
void Flow::escape(const Frame& f, Host& host) {
  auto& o = *state_;
  if (o.escape_presses == 0) return;
  // Giving up on the browser stays on the sign-in step. A code being sent or checked does not stop
  // here; the step back below drops it.
  if (o.browser_pending()) {
    o.drop_task();
    return;
  }
  if (o.editor_open) {
    o.editor_open = false;
    o.step_at = f.ctx.clock().now();
    // Combined with the fresh step_at, this makes stage slide the name form in from the left, the
    // direction used for going back.
    o.no_reveal = true;
    return;
  }
  if (auto back = back_of(o.step)) {
    o.drop_task();
    set_step(*back, f, host);
    state_->no_reveal = true;
  }
}

// Runs once per frame, after take_keys has counted the presses. Job results are applied before
// anything is drawn, so the screen shows the state they lead to.
void Flow::ui(const Frame& f, Host& host) {
  if (!state_) return;
  poll_task(f, host);
  // poll_task ends the flow when a returning user signs in.
  if (!state_) return;
  poll_providers(f, host);
  // A job finishing in the background brings no input event, so the frame wakes itself ten times a
  // second to poll it.
  if (state_->task) f.ctx.request_repaint_after(0.1);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // With no item spacing, the distances in the column come from its explicit gaps. The three
  // pushes here match the PopStyleVar(3) at the end.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, paint::tones().background);
  ImGui::Begin("##onboarding", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  escape(f, host);
  if (state_)
    stage(ImVec2(vp->Pos.x, vp->Pos.y), ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), f, host);
  parts::end_moving_frame();
  // Alpha belongs to the whole ImGui context; putting it back keeps a fade from reaching windows
  // drawn later in the frame.
  ImGui::GetStyle().Alpha = 1.0f;
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

void Flow::stage(ImVec2 p0, ImVec2 p1, const Frame& f, Host& host) {
  auto& o = *state_;
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
  // The first 80 points of the strip belong to the window's own buttons.
  widgets::window_drag(ImVec2(x0 + 80, y0), ImVec2(x1, y0 + 40), "onboarding-drag");
  const auto split = onboarding::model::stage_split(x0, x1);
  if (split.canvas)
    onboarding::hero::canvas(dl, ImVec2(split.column_end, y0 + 12), ImVec2(x1 - 12, y1 - 12), float(ImGui::GetTime()));
  // The brand, the column and the pills are all centred on this line, halfway across the part left
  // of the canvas.
  const float cx = (x0 + split.column_end) / 2;
  // Brand.
  {
    const ImVec2 ts = paint::text_size(paint::Family::Medium, 14, "quillmesh");
    // The 26 points are the avatar's 18 point diameter and an 8 point gap before the word.
    const float left = cx - (ts.x + 26) / 2;
    avatar::paint(dl, "Quillmesh", left + 9, y0 + 64, 9);
    dl->AddText(paint::font(paint::Family::Medium, 14), 14, ImVec2(left + 26, y0 + 64 - ts.y / 2), t.foreground, "quillmesh");
  }
  const auto now = f.now;
  // step_at can lie ahead of f.now because escape reads the clock itself; that counts as no time
  // passed.
  const float e = now < o.step_at ? 0.0f : float(base::seconds_between(o.step_at, now));
  if (e < 1) f.ctx.request_repaint();
  // The slide eases out over 0.45 s: 32 points at the start, 4 at 0.225 s (32 times 0.5 cubed),
  // then 0.
  float offset = 32 * std::pow(1 - std::min(1.0f, e / 0.45f), 3.0f);
  if (o.no_reveal) offset = -offset;
  // Kept as a copy because column may change the step while drawing this one.
  const OnboardingStep step = o.step;
  const bool editor = step == OnboardingStep::name && o.editor_open;
  // The column lives between the brand and the progress pills; a column
  // taller than that scrolls. The editor is centred by the tallest of its
  // tabs seen so far, so that its tab row stays put when the tab changes.
  const float room_top = y0 + 112, room_bottom = y1 - 60;
  const float room = std::max(room_bottom - room_top, 120.0f);
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID tallest_id = ImGui::GetID("onboarding-editor-tallest");
  // Outside the editor this stores 0, so each opening measures its tabs afresh. Inside, a 400
  // point tab followed by a 340 point one keeps 400.
  const float tallest = editor ? std::max(store->GetFloat(tallest_id, 0.0f), o.column_height) : 0.0f;
  store->SetFloat(tallest_id, tallest);
  const float wanted = editor ? tallest : o.column_height;
  // Works from the height measured last frame; the half point of slack keeps rounding from
  // switching the scroll bar on and off.
  const bool scroll = wanted > room + 0.5f;
  // Until a first measurement exists, 360 stands in for the height.
  const float h = onboarding::parts::animate_value(ImGui::GetID("onboarding-column-height"),
                                                   wanted > 0 ? std::min(wanted, room) : 360, 0.3f);
  const float left = cx - 170 + offset;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. In an 800 point window at y0 = 0, a 400 point column starts at 200, within 112 to
  // 340.
  const float top = scroll ? room_top : std::clamp((y0 + y1) / 2 - h / 2, room_top, std::max(room_top, room_bottom - h));
  onboarding::parts::begin_reveal(e);
  onboarding::parts::set_enter(o.enter_presses > 0);
  onboarding::parts::set_awake(window_awake());
  // Back.
  if (onboarding::back_of(step) || editor) {
    const ImVec2 ts = paint::text_size(paint::Family::Proportional, 13.5f, "Back");
    const ImRect bb(ImVec2(x0 + 28, y0 + 48), ImVec2(x0 + 28 + ts.x + 44, y0 + 80));
    const ImGuiID id = ImGui::GetID("onboarding-back");
    bool hovered = false, held = false, clicked = false;
    if (ImGui::ItemAdd(bb, id)) clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
    const float a = onboarding::parts::animate(id, hovered, 0.14f);
    dl->AddRectFilled(bb.Min, bb.Max, paint::fade(t.fill, a), 16);
    const ImU32 k = onboarding::parts::mix(t.text_quiet, t.foreground, a);
    paint::icon(dl, ImVec2(x0 + 46 - 2 * a - 7.5f, y0 + 64 - 7.5f), ImVec2(x0 + 46 - 2 * a + 7.5f, y0 + 64 + 7.5f),
                std::uint8_t(icons::Icon::ArrowLeft), k, 16);
    dl->AddText(paint::font(paint::Family::Proportional, 13.5f), 13.5f, ImVec2(x0 + 60, y0 + 64 - ts.y / 2), k, "Back");
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SetTooltip("Esc");
    }
    // Back differs from Escape in one case: during a browser sign-in it cancels and also leaves
    // the step.
    if (clicked) {
      if (editor) {
        o.editor_open = false;
        o.step_at = now;
        o.no_reveal = true;
      } else {
        o.drop_task();
        set_step(*onboarding::back_of(step), f, host);
        state_->no_reveal = true;
      }
      f.ctx.request_repaint();
      return;  // the column draws the new step next frame
    }
  }
  // The step column. A scrolled column starts a little higher with as much
  // space before its first block, so that the preview's glow (wider than its
  // block while it pops) is not cut at the top.
  constexpr float kHeadroom = 16;
  const float column_top = scroll ? top - kHeadroom : top;
  ImGui::SetCursorScreenPos(ImVec2(left, column_top));
  if (scroll) {
    // Each step, and the editor, starts at the top of its column: the offset
    // the previous one was scrolled to means nothing there. Only the name
    // form, back from the editor (scrolled down to its Done), stays low, so
    // that its Continue is in view.
    const ImGuiID shown_id = ImGui::GetID("onboarding-scroll-shown");
    // Gives the name form 8 and its editor 9, so before == shown + 1 is exactly the return from
    // the editor. No other step has an odd value.
    const int shown = int(step) * 2 + (editor ? 1 : 0);
    const int before = store->GetInt(shown_id, -1);
    if (before != shown && before != shown + 1) ImGui::SetNextWindowScroll(ImVec2(0, 0));
    store->SetInt(shown_id, shown);
    // Room for the scroll bar beside the column.
    ImGui::BeginChild("##onboarding-scroll", ImVec2(onboarding::parts::kColumn + 18, room + kHeadroom), false,
                      ImGuiWindowFlags_NoBackground);
    ImGui::Dummy(ImVec2(onboarding::parts::kColumn, kHeadroom));
    // The column's reveal, Enter and focus state live in the window drawing it.
    onboarding::parts::begin_reveal(e);
    onboarding::parts::set_enter(o.enter_presses > 0);
    onboarding::parts::set_awake(window_awake());
  }
  ImGui::BeginGroup();
  // Measured after the headroom block, so the height compared with room is the same whether or not
  // the column scrolls.
  const float start_y = ImGui::GetCursorScreenPos().y;
  // The folder step can end the flow in here, so o is off limits afterwards and each later use
  // checks state_.
  column(f, host);
  const float used = ImGui::GetCursorScreenPos().y - start_y;
  ImGui::EndGroup();
  if (scroll) ImGui::EndChild();
  onboarding::parts::set_opacity(1.0f);
  // A height measured for the old step must not be stored for the new one, whose first layout
  // would then be centred by it.
  if (state_ && state_->step == step) state_->column_height = used;
  if (state_)
    state_->column_shown = {left, column_top, left + onboarding::parts::kColumn,
                                scroll ? column_top + room + kHeadroom : column_top + used};
  if (!state_) return;
  // Progress pills.
  const OnboardingStep now_step = state_->step;
  auto group = [](OnboardingStep s) {
    switch (s) {
      case OnboardingStep::welcome: return 0;
      case OnboardingStep::sign_in:
      case OnboardingStep::code: return 1;
      case OnboardingStep::hello:
      case OnboardingStep::name: return 2;
      case OnboardingStep::folder: return 3;
    }
    return 0;
  };
  // Starts with the three 6 point gaps. At rest one pill is 24 wide and three are 6, so the row is
  // 60 wide; widths trade places as the amounts animate.
  float w[4], amount[4], total = 18;
  for (int k = 0; k < 4; ++k) {
    ImGui::PushID("onboarding-stage");
    amount[k] = onboarding::parts::animate(ImGui::GetID(reinterpret_cast<const void*>(std::intptr_t(k))), group(now_step) == k, 0.3f);
    ImGui::PopID();
    w[k] = 6 + 18 * amount[k];
    total += w[k];
  }
  float x = cx - total / 2;
  for (int k = 0; k < 4; ++k) {
    const float a = amount[k];
    const bool passed = k < 3 && group(now_step) > k;
    const ImU32 col = onboarding::parts::mix(passed ? t.text_faint : t.line, t.foreground, a);
    dl->AddRectFilled(ImVec2(x, y1 - 43), ImVec2(x + w[k], y1 - 37), col, 3);
    x += w[k] + 6;
  }
}

// Call before ui in each frame. The counters start from zero every time, so a press acts in one
// frame only, and events another part has taken are skipped.
void Flow::take_keys(const Frame& f) {
  if (!state_) return;
  clear_keys();
  for (const auto& ie : f.input.events) {
    if (ie.taken || ie.ev.type != SDL_KEYDOWN) continue;
    const auto sym = ie.ev.key.keysym.sym;
    if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) ++state_->enter_presses;
    if (sym == SDLK_ESCAPE) ++state_->escape_presses;
  }
}

void Flow::clear_keys() {
  if (state_) state_->enter_presses = state_->escape_presses = 0;
}

}  // namespace ui::onboarding
