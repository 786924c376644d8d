// The share popover: start hosting, join a nearby or typed canvas, follow a
// join, see who is present, copy the address, manage the allowed computers,
// leave. It is drawn afresh from sharing's state every frame. Also the other
// participants' pointers and selection halos on the canvas.
#include "ui/share/sharing.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include <fmt/format.h>

#include "avatar/style.hpp"
#include "net/discovery.hpp"
#include "net/secure/code.hpp"
#include "net/secure/device_key.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/canvas/geometry.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/canvas/paint.hpp"
#include "ui/kit/icons.hpp"
#include "ui/share/face.hpp"
#include "ui/share/settings.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/kit/text_field.hpp"

namespace ui::share {

namespace {

using paint::Family;

void gap(float h) { ImGui::Dummy(ImVec2(1, h)); }

float inner_w() { return ImGui::GetContentRegionAvail().x; }

void text_at(ImDrawList* dl, Family f, float size, ImVec2 at, ImU32 c, std::string_view s) {
  theme::add_text(dl, paint::font(f, size), size, at, c, s);
}
ImVec2 measure(Family f, float size, std::string_view s) { return paint::text_size(f, size, s.data(), s.data() + s.size()); }

// A box across the inner width; returns its rectangle.
std::pair<ImVec2, ImVec2> box(float h, ImU32 fill, float radius = 9.0f) {
  // Only paints: the layout cursor stays at the top left corner. Callers draw over the box and
  // then call gap() with the same height to reserve its space.
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + inner_w(), a.y + h);
  ImGui::GetWindowDrawList()->AddRectFilled(a, b, fill, radius);
  return {a, b};
}

// A single-line field over a rectangle, without a frame of its own. Returns
// (deactivated this frame, Enter pressed).
std::pair<bool, bool> line_field(const char* id, std::string& text, const char* hint, ImVec2 min, ImVec2 max,
                                 float size) {
  ImFont* f = paint::font(Family::Proportional, size);
  ImGui::PushFont(f);
  // Read after PushFont, so that the height is that of the field's own font.
  const float fh = ImGui::GetFontSize();
  // Centres the text between min.y and max.y. The extra 3 is the top frame padding pushed below:
  // for a span of 0 to 34 and a 12 pixel font the frame starts at 8 and the text at 11.
  ImGui::SetCursorScreenPos(ImVec2(min.x, (min.y + max.y) / 2 - fh / 2 - 3));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 3));
  ImGui::SetNextItemWidth(max.x - min.x);
  bool enter = input_text(id, text, ImGuiInputTextFlags_EnterReturnsTrue, hint);
  // Refers to the last item, so it has to come straight after the input. It is also true when the
  // field loses focus without Enter.
  const bool done = ImGui::IsItemDeactivated();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  ImGui::PopFont();
  return {done, enter};
}

std::string lan_text(std::uint16_t port) {
  auto ip = net::lan_ip();
  std::string s = ip ? ip->to_string() : std::string("this computer's IP");
  // The usual port is left out because an address typed without one is read with the default. Port
  // 47800 gives just the IP, while 47900 adds ":47900".
  if (port != 47800) s += ":" + std::to_string(port);
  return s;
}

// The avatar key a nearby host is drawn under: the face the host chose when
// it announced one, else the face its name gives.
std::string nearby_face(const net::Found& h) {
  if (h.style.empty()) return h.name;
  auto style = ::avatar::style::parse_avatar_json(h.style);
  if (!style || !*style) return h.name;
  // The control byte and prefix keep this key apart from faces looked up by plain name, and the
  // host's key keeps two hosts of the same name apart. The style is stored under it again on each
  // call, so a changed face shows at the next draw.
  std::string key = "\x01nearby-" + h.key;
  ui::avatar::put_style(key, **style, true);
  return key;
}

}  // namespace

// Chooses one view for the frame: a running session comes first, then a join or host start in
// progress, then the start menu. Since the choice rests on state_ alone, changing that state is
// enough to switch views on a later frame.
void Sharing::menu() {
  if (state_.session) return live_menu();
  auto t = paint::tones();
  if (state_.joining || state_.host_start) {
    // A join takes precedence when both are set; the text, the code box and the Cancel button all
    // follow from this.
    const bool starting = !state_.joining;
    // The code is absent until the join has reached the stage where the two people compare it, so
    // its presence picks the waiting text and the code box.
    const bool waiting = state_.joining && state_.joining->code.has_value();
    widgets::para(starting ? "Starting…" : waiting ? "Waiting to be let in" : "Connecting…", Family::Semibold, 15.0f,
                  t.foreground);
    gap(6);
    widgets::para(starting ? std::string_view("Getting this canvas ready to state_.") : note_,
                  Family::Proportional, 12.5f, t.text_quiet);
    if (waiting) {
      gap(12);
      auto [a, b] = box(52, t.background_lift);
      const std::string code = net::secure::format_code(*state_.joining->code);
      const ImVec2 cs = measure(Family::Monospace, 15.0f, code);
      text_at(ImGui::GetWindowDrawList(), Family::Monospace, 15.0f,
              ImVec2((a.x + b.x - cs.x) / 2, (a.y + b.y - cs.y) / 2), t.foreground, code);
      // The box did not move the layout cursor, so its 52 pixels are reserved here along with 6 of
      // spacing.
      gap(52 + 6);
      widgets::para("The host sees the same code. If it's different, cancel.", Family::Proportional, 11.5f,
                    t.text_faint);
    }
    if (!starting) {
      gap(12);
      if (widgets::action_sized("Cancel", std::nullopt, false, inner_w()).clicked) {
        state_.joining.reset();
        // While joining, note_ holds progress text. Left in place it would appear as a red message
        // at the foot of the start menu.
        note_.clear();
      }
    }
    return;
  }
  start_menu();
}

void Sharing::live_menu() {
  auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool is_host = hosting();
  {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    dl->AddCircleFilled(ImVec2(a.x + 5, a.y + 11), 4.0f, t.green, 12);
    const char* head = is_host ? "You're hosting" : "You're connected";
    const ImVec2 hs = measure(Family::Semibold, 15.0f, head);
    text_at(dl, Family::Semibold, 15.0f, ImVec2(a.x + 12, a.y + 11 - hs.y / 2), t.foreground, head);
    gap(22);
  }
  gap(4);
  widgets::para(is_host ? "Others on your network can join with this address." : "Edits, cursors and terminals are shared live.",
                Family::Proportional, 12.5f, t.text_quiet);
  gap(12);
  {
    auto [a, b] = box(40, t.background_lift);
    // A host may be listening on every interface, which is no address others could type, so it
    // shows its LAN address with the session's port. A guest shows the address held by the
    // session.
    const std::string addr = is_host ? lan_text(state_.session->addr.port()) : state_.session->addr.to_string();
    const ImVec2 ts = measure(Family::Monospace, 13.5f, addr);
    text_at(dl, Family::Monospace, 13.5f, ImVec2(a.x + 12, (a.y + b.y - ts.y) / 2), t.foreground, addr);
    const ImVec2 cmin(b.x - 36, (a.y + b.y) / 2 - 14), cmax(cmin.x + 28, cmin.y + 28);
    ImGui::SetCursorScreenPos(cmin);
    ImGui::InvisibleButton("##copy-address", ImVec2(28, 28));
    const bool hov = ImGui::IsItemHovered();
    if (hov) {
      dl->AddRectFilled(cmin, cmax, t.fill_hover, 7.0f);
      ImGui::SetTooltip("Copy address");
    }
    icons::paint_sized(dl, cmin, cmax, icons::Icon::Copy, hov ? t.foreground : t.text_quiet, 16.0f);
    if (ImGui::IsItemClicked()) {
      ImGui::SetClipboardText(addr.c_str());
      host_.toast("Address copied", toast::Level::Plain);
    }
    // The copy button moved the layout cursor. Going back to the box's corner makes the gap
    // reserve the box's full height from its top.
    ImGui::SetCursorScreenPos(a);
    gap(40);
  }
  gap(16);
  // The peers do not include this computer's user, who gets a row of their own below; two peers
  // therefore read as three people.
  const std::string people = fmt::format("People · {}", state_.session->peers.size() + 1);
  widgets::para(people, Family::Medium, 11.5f, t.text_faint);
  gap(6);
  struct PRow {
    std::string name, key, sub;
  };
  std::vector<PRow> rows;
  rows.push_back({host_.my_name(), host_.my_name(), is_host ? "Host · You" : "You"});
  // Teammate labels appear when this computer hosts or when the session's key belongs to a known
  // teammate. In other sessions the peers' rows carry no label, even if a key matches.
  const bool host_mate = is_host || teammate_user(net::secure::hex(state_.session->key)).has_value();
  for (const auto& [id, info] : state_.session->peers) {
    std::string sub;
    if (auto mate = teammate(info.key); mate && host_mate) sub = "Teammate · " + mate->second;
    rows.push_back({info.name, peer_face(id), sub});
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PRow& r = rows[i];
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = inner_w();
    // Every row uses the same button label, so the index is what gives each its own ImGui id.
    ImGui::PushID(int(i));
    ImGui::InvisibleButton("##person", ImVec2(w, 36));
    const bool hov = ImGui::IsItemHovered();
    ImGui::PopID();
    const float cy = a.y + 18;
    share::paint_face(dl, r.key, ImVec2(a.x + 14, cy), 11.0f);
    // A label may take up to half the width right of the face, and the name gets what is left.
    // With w at 300, the label has at most 133 and the name 300 - 42 - 133 = 125.
    const float rr = r.sub.empty() ? 0.0f : (w - 34) / 2;
    bool cut = widgets::text_fit(dl, r.name, Family::Proportional, 13.5f, t.foreground, a.x + 34, cy, w - 42 - rr);
    if (!r.sub.empty()) {
      const float sw = std::min(measure(Family::Proportional, 11.5f, r.sub).x, rr);
      // The call stands before "|| cut" on purpose: text_fit also draws, and with the order
      // reversed a shortened name would keep the label from being painted.
      cut = widgets::text_fit(dl, r.sub, Family::Proportional, 11.5f, t.text_faint, a.x + w - 4 - sw, cy, rr) || cut;
    }
    if (cut && hov) {
      if (r.sub.empty()) widgets::set_tooltip(r.name);
      else widgets::set_tooltip(r.name + " · " + r.sub);
    }
  }
  if (is_host && !state_.allowed_macs.empty()) {
    gap(12);
    widgets::para(fmt::format("Allowed computers · {}", state_.allowed_macs.size()), Family::Medium, 11.5f,
                  t.text_faint);
    gap(6);
    // Only the index is noted while the rows are drawn. Erasing inside the loop would shift the
    // vector and leave the reference m pointing at the wrong entry or past the end.
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < state_.allowed_macs.size(); ++i) {
      const auto& m = state_.allowed_macs[i];
      const ImVec2 a = ImGui::GetCursorScreenPos();
      const float w = inner_w(), cy = a.y + 16;
      // text_fit comes first because it draws the name in any case; the mouse test then matters
      // only for a name that was cut. The row has no item under the name, so the rectangle is
      // tested directly.
      if (widgets::text_fit(dl, m.name, Family::Proportional, 13.5f, t.foreground, a.x + 4, cy, w - 84) &&
          ImGui::IsMouseHoveringRect(a, ImVec2(a.x + w - 84, a.y + 32)))
        widgets::set_tooltip(m.name);
      const ImVec2 bmin(a.x + w - 72, cy - 12), bmax(bmin.x + 68, cy + 12);
      ImGui::SetCursorScreenPos(bmin);
      ImGui::PushID("forget-mac");
      // The id comes from the computer's key rather than the row number, so a button keeps its
      // identity when a row above it is removed.
      ImGui::PushID(m.key.c_str());
      ImGui::InvisibleButton("##remove", ImVec2(68, 24));
      const bool hov = ImGui::IsItemHovered();
      if (ImGui::IsItemClicked()) remove = i;
      ImGui::PopID();
      ImGui::PopID();
      dl->AddRectFilled(bmin, bmax, hov ? t.fill_hover : t.background_lift, 7.0f);
      const ImVec2 rs = measure(Family::Proportional, 12.5f, "Remove");
      text_at(dl, Family::Proportional, 12.5f, ImVec2((bmin.x + bmax.x - rs.x) / 2, (bmin.y + bmax.y - rs.y) / 2),
              t.text_quiet, "Remove");
      ImGui::SetCursorScreenPos(a);
      gap(32);
    }
    if (remove) {
      // A copy, since erasing would invalidate a reference while the key is still being compared
      // and the name is still needed for the message.
      const knock::AllowedMac gone = state_.allowed_macs[*remove];
      std::erase_if(state_.allowed_macs, [&](const knock::AllowedMac& m) { return m.key == gone.key; });
      save_allowed_macs();
      host_.toast(gone.name + " will knock next time you host", toast::Level::Plain);
    }
  }
  gap(12);
  const auto leave_btn = widgets::action_sized(is_host ? "Stop hosting" : "Leave session", std::nullopt, false, inner_w());
  state_.drawn["leave"] = {leave_btn.min.x, leave_btn.min.y, leave_btn.max.x, leave_btn.max.y};
  if (leave_btn.clicked) {
    // This comes after everything that reads the session, because leaving ends it. Code added
    // below must not use state_.session without checking it again.
    leave();
    // The flag goes into the current window's storage, under a hash that ignores the ID stack.
    // Whoever closes the popover has to read it from the same window with the same string.
    ImGui::GetStateStorage()->SetBool(ImHashStr("share-popover-close"), true);
  }
}

// Draws the view for no session, from the user's name down to the typed address. Hosting and each
// way of joining put their errors in note_, which is painted last, so a failure shows in the same
// frame as the click that caused it.
void Sharing::start_menu() {
  auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  widgets::para("Share this canvas", Family::Semibold, 15.0f, t.foreground);
  gap(4);
  widgets::para("People on your network can join to see your terminals live and edit with you.", Family::Proportional,
                12.5f, t.text_quiet);
  gap(14);
  {
    auto [a, b] = box(40, t.background_lift);
    share::paint_face(dl, host_.my_name(), ImVec2(a.x + 22, (a.y + b.y) / 2), 11.0f);
    auto& draft = state_.name_draft;
    // The draft lets the field be edited without renaming the user at each keystroke. It is filled
    // from the current name, committed when editing ends, and dropped on frames where the field is
    // idle.
    if (!draft) draft = host_.my_name();
    auto [done, enter] = line_field("##my-name", *draft, "Your name", ImVec2(a.x + 42, a.y + 6),
                                    ImVec2(b.x - 10, b.y - 6), 13.5f);
    (void)enter;
    // These read the last item's rectangle, so they must stay ahead of any other item; line_field
    // leaves its input as that item.
    const ImVec2 f0 = ImGui::GetItemRectMin(), f1 = ImGui::GetItemRectMax();
    state_.drawn["my-name"] = {f0.x, f0.y, f1.x, f1.y};
    // Enter ends the editing too, so this one test covers both Enter and clicking away, and the
    // separate enter result is not needed.
    if (done) {
      host_.set_my_name(share::own_name(*draft, host_.my_name()), true);
      draft.reset();
    } else if (!ImGui::IsItemActive()) {
      draft.reset();  // follow renames made elsewhere
    }
    ImGui::SetCursorScreenPos(a);
    gap(40);
  }
  gap(10);
  const auto start_btn = widgets::action_sized("Start hosting", icons::Icon::Share, true, inner_w());
  state_.drawn["start-hosting"] = {start_btn.min.x, start_btn.min.y, start_btn.max.x, start_btn.max.y};
  if (start_btn.clicked) {
    if (auto r = host()) note_.clear();
    else note_ = "Couldn't host: " + r.error().message;
  }
  gap(14);
  {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = inner_w(), cy = a.y + 8;
    const ImVec2 ts = measure(Family::Proportional, 11.5f, "or join");
    const float tx = a.x + (w - ts.x) / 2;
    text_at(dl, Family::Proportional, 11.5f, ImVec2(tx, cy - ts.y / 2), t.text_faint, "or join");
    dl->AddLine(ImVec2(a.x, cy), ImVec2(tx - 8, cy), t.line, 1.0f);
    dl->AddLine(ImVec2(tx + ts.x + 8, cy), ImVec2(a.x + w, cy), t.line, 1.0f);
    gap(16);
  }
  gap(10);
  // Set by a click on a nearby row whose key does not fit the one remembered for that name. The
  // question stays up until one of its buttons clears it.
  if (state_.found) {
    // A copy, because both buttons reset state_.found and the join below still needs the address,
    // name and key.
    const net::Found f = *state_.found;
    widgets::para("This isn't the computer you joined before", Family::Semibold, 13.5f, t.red);
    gap(4);
    widgets::para(fmt::format("A canvas called \"{}\" now comes from a different computer. Join only if {} set up a new "
                              "computer.",
                              f.name, f.name),
                  Family::Proportional, 12.5f, t.text_quiet);
    gap(8);
    if (widgets::secondary("Cancel", 140).clicked) state_.found.reset();
    ImGui::SameLine(0, 8);
    const auto anyway = widgets::primary("Join anyway", 140);
    state_.drawn["join-anyway"] = {anyway.min.x, anyway.min.y, anyway.max.x, anyway.max.y};
    if (anyway.clicked) {
      state_.found.reset();
      // The final true is what sets this call apart from the row click further down: here the user
      // has read the warning and chosen to go on.
      if (auto r = start_join(f.addr, std::pair(f.name, f.key), false, true); !r)
        note_ = "Couldn't join: " + r.error().message;
    }
    gap(12);
  }
  // Nearby canvases.
  if (!state_.discovery) {
    // Listening starts when this menu is first drawn. If it can't start, discovery stays empty,
    // the message below says the search is busy, and the next frame tries again.
    const auto& ns = share::net_settings();
    state_.discovery = net::Discovery::start(ns.discovery_port, ns.discovery_bind);
  }
  // Asks for another frame within half a second, so that hosts appear and vanish in the list
  // without any input from the user.
  host_.ctx().request_repaint_after(0.5);
  std::vector<net::Found> hosts =
      state_.discovery ? share::nearby(state_.discovery->list()) : std::vector<net::Found>{};
  if (hosts.empty()) {
    auto [a, b] = box(44, t.background_lift);
    const float cy = (a.y + b.y) / 2, tt = float(ImGui::GetTime());
    for (int i = 0; i < 3; ++i) {
      // The opacity swings between 0.35, when the sine is -1, and 1.0, when it is 1. Each dot runs
      // 0.6 radians behind the one to its left, which makes the pulse travel to the right.
      const float op = 0.35f + 0.65f * (0.5f + 0.5f * std::sin(3 * tt - 0.6f * float(i)));
      dl->AddCircleFilled(ImVec2(a.x + 18 + 8 * float(i), cy), 2.5f, paint::fade(t.text_quiet, op), 12);
    }
    const char* msg = state_.discovery ? "Looking for canvases nearby…"
                                       : "Nearby search is busy on this computer. Join by address.";
    const ImVec2 ms = measure(Family::Proportional, 12.5f, msg);
    text_at(dl, Family::Proportional, 12.5f, ImVec2(a.x + 48, cy - ms.y / 2), t.text_quiet, msg);
    gap(44);
  } else {
    // The click is kept as a copy and acted on after the loop, so that no join begins while rows
    // are still being drawn.
    std::optional<net::Found> clicked;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      const net::Found& h = hosts[i];
      const ImVec2 a = ImGui::GetCursorScreenPos();
      const float w = inner_w();
      ImGui::PushID(int(i));
      ImGui::InvisibleButton("##nearby", ImVec2(w, 48));
      state_.drawn["nearby-" + std::to_string(i)] = {a.x, a.y, a.x + w, a.y + 48};
      const bool hov = ImGui::IsItemHovered();
      if (ImGui::IsItemClicked()) clicked = h;
      ImGui::PopID();
      const ImVec2 b(a.x + w, a.y + 48);
      const float cy = a.y + 24;
      // The invisible button paints nothing, so the row's background is drawn after it, once the
      // hover state is known, and before the face and texts that lie on top.
      dl->AddRectFilled(a, b, hov ? t.fill_hover : t.background_lift, 9.0f);
      share::paint_face(dl, nearby_face(h), ImVec2(a.x + 22, cy), 12.0f);
      const std::string title = h.name + "'s canvas";
      // The 72 on the right covers the Join pill, which starts 64 from the edge, and 8 of space
      // before it.
      widgets::text_fit(dl, title, Family::Medium, 13.5f, t.foreground, a.x + 44, cy - 8, w - 44 - 72);
      const std::string addr = h.addr.to_string();
      const ImVec2 as = measure(Family::Proportional, 11.5f, addr);
      text_at(dl, Family::Proportional, 11.5f, ImVec2(a.x + 44, cy + 9 - as.y / 2), t.text_faint, addr);
      const ImVec2 pmin(b.x - 64, cy - 13), pmax(b.x - 10, cy + 13);
      dl->AddRectFilled(pmin, pmax, hov ? t.foreground : t.fill, 7.0f);
      const ImVec2 js = measure(Family::Medium, 12.5f, "Join");
      text_at(dl, Family::Medium, 12.5f, ImVec2((pmin.x + pmax.x - js.x) / 2, cy - js.y / 2),
              hov ? t.background : t.foreground, "Join");
      gap(6);
    }
    if (clicked) {
      auto remembered = knock::known_fingerprint(host_.live(), clicked->name);
      // The announced key is compared as the beginning of the remembered fingerprint: "ab12" fits
      // "ab12cd34", while "ff00" does not and raises the question above on the next frame. A name
      // with nothing remembered goes straight to joining.
      if (remembered && !remembered->starts_with(clicked->key)) {
        state_.found = *clicked;
      } else if (auto r = start_join(clicked->addr, std::pair(clicked->name, clicked->key), false, false); !r) {
        note_ = "Couldn't join: " + r.error().message;
      }
    }
  }
  gap(8);
  {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = inner_w();
    const ImVec2 fmin = a, fmax(a.x + w - 72, a.y + 34);
    dl->AddRectFilled(fmin, fmax, t.background_lift, 8.0f);
    auto [done, enter] = line_field("##join-addr", join_addr_, "Address, e.g. 192.168.1.20",
                                    ImVec2(fmin.x + 10, fmin.y + 6), ImVec2(fmax.x - 10, fmax.y - 6), 12.5f);
    // The three parts fill the width exactly: the field takes w - 72, the space 8 and the button
    // 64.
    ImGui::SetCursorScreenPos(ImVec2(fmax.x + 8, a.y));
    const auto join_btn = widgets::action_sized("Join", std::nullopt, false, 64);
    state_.drawn["join-address"] = {join_btn.min.x, join_btn.min.y, join_btn.max.x, join_btn.max.y};
    state_.drawn["address-field"] = {fmin.x, fmin.y, fmax.x, fmax.y};
    const bool clicked = join_btn.clicked;
    // Enter has to arrive together with the end of editing. Clicking elsewhere ends editing as
    // well, but alone it must not start a join.
    if (clicked || (done && enter)) {
      if (auto addr = net::parse_addr(join_addr_); !addr) {
        note_ = "Enter an address like 192.168.1.20";
      } else if (auto r = start_join(*addr, std::nullopt, false, false); !r) {
        note_ = fmt::format("Couldn't join {}: {}", join_addr_, r.error().message);
      }
    }
    ImGui::SetCursorScreenPos(a);
    gap(34);
  }
  if (!note_.empty()) {
    gap(8);
    widgets::para(note_, Family::Proportional, 12.5f, t.red);
  }
}

// Paints what the others have selected and where they point, using this user's own camera, so each
// peer's marks land on the same canvas spot whatever that peer's zoom is. Without a session or
// pages there is nothing to draw.
void Sharing::paint_peers(ImDrawList* dl) {
  if (!state_.session || host_.pages().empty()) return;
  const doc::Page& page = host_.current_page();
  const canvas::Screen view = host_.view_rect();
  const float zoom = page.cam.zoom;
  for (const auto& [id, info] : state_.session->peers) {
    if (info.presence.page != page.id) continue;
    const std::string face = peer_face(id);
    const ImU32 c = share::face_color(face);
    // The corner radius follows the zoom within limits: 12 at zoom 1, held at 16 for zoom 2 and at
    // 3 for zoom 0.1.
    const float k = std::clamp(12.0f * zoom, 3.0f, 16.0f);
    for (std::uint64_t sel : info.presence.selection) {
      const doc::Node* n = page.find(sel);
      // A selected id may have no node on this page, for instance after a deletion, and is then
      // passed over.
      if (!n) continue;
      const canvas::Screen r = canvas::rect_to_screen(page.cam, view, n->rect);
      // Three outlines, each wider and half as strong as the one before, make a soft glow. The
      // distances are screen pixels, so the glow is equally wide at any zoom; at zoom 1 the radii
      // are 15, 19 and 24.
      const float grow[3] = {3, 7, 12};
      const float op[3] = {0.07f, 0.035f, 0.0175f};
      for (int i = 0; i < 3; ++i)
        dl->AddRect(ImVec2(r.min.x - grow[i], r.min.y - grow[i]), ImVec2(r.max.x + grow[i], r.max.y + grow[i]),
                    paint::fade(c, op[i]), std::round(k + grow[i]), 0, 5.0f);
    }
    if (info.presence.cursor) {
      // Canvas to screen: subtract the camera position, scale, then add the view's corner. A
      // cursor at 150 with the camera at 100, zoom 2 and the view starting at 20 lands at 120.
      const float sx = (info.presence.cursor->x - page.cam.pos.x) * zoom + view.min.x;
      const float sy = (info.presence.cursor->y - page.cam.pos.y) * zoom + view.min.y;
      canvas::paint_cursor(dl, c, info.name, ImVec2(sx, sy));
    }
  }
}

}  // namespace ui::share
