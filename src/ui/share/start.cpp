// Sharing on the first frame (the resume record, then --name, --host and
// --join), and sharing's part of the GUI test pipe and state report.
#include <nlohmann/json.hpp>

#include <charconv>
#include <sstream>

#include "net/discovery.hpp"
#include "net/secure/device_key.hpp"
#include "ui/app.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/store/persist.hpp"

namespace ui {

void App::share_first_frame() {
  // A record that could not be read is set aside; the user hears of it, as
  // of every other file of ours that was set aside.
  persist::Notices notices;
  auto resume = persist::load_resume(&notices);
  for (auto& n : notices) push_toast(std::move(n), toast::Level::Error);
  // A name given on the command line is the one a resumed session announces.
  if (shell.args)
    for (std::size_t i = 0; i + 1 < shell.args->size(); ++i)
      if ((*shell.args)[i] == "--name") me.my_name = (*shell.args)[i + 1];
  if (resume) {
    if (const auto* host_rec = std::get_if<persist::ResumeHost>(&*resume)) {
      if (persist::same_folder(host_rec->root, canvas.root))
        if (auto r = host(true); !r) push_toast("Couldn't resume hosting: " + r.error().message, toast::Level::Error);
    } else {
      const auto& join = std::get<persist::ResumeJoin>(*resume);
      if (auto addr = net::parse_addr(join.addr)) {
        sharing.pin = join.pin;
        sharing.share_note = "Reconnecting to " + addr->to_string() + "…";
        start_reconnect(*addr);
      }
    }
  }
  auto args = std::exchange(shell.args, std::nullopt);
  if (!args) return;
  for (std::size_t i = 0; i < args->size(); ++i) {
    const std::string& a = (*args)[i];
    if (a == "--dir") {
      ++i;
    } else if (a == "--name") {
      me.my_name = i + 1 < args->size() ? (*args)[++i] : std::string();
    } else if (a == "--host") {
      if (auto r = host(); !r) sharing.share_note = "Couldn't host: " + r.error().message;
    } else if (a == "--join") {
      const std::string text = i + 1 < args->size() ? (*args)[++i] : std::string();
      if (auto addr = net::parse_addr(text); !addr)
        sharing.share_note = "Not an address: " + text;
      else if (auto r = start_join(*addr, std::nullopt, false, false); !r)
        sharing.share_note = "Couldn't join " + text + ": " + r.error().message;
    }
  }
}

namespace {

std::uint64_t num(std::string_view s) {
  std::uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

doc::Node* find_card(std::vector<doc::Page>& pages, std::uint64_t id) {
  for (auto& p : pages)
    if (doc::Node* n = p.find(id)) return n;
  return nullptr;
}

}  // namespace

// Commands after "share ":
//   note X Y TEXT        a note at world point (X, Y) on the current page
//   text ID TEXT         a card's text, as the editor would leave it
//   move ID X Y          a card's top-left corner to (X, Y), keeping its size
//   delete ID            removes a card (and what it holds)
//   terminal X Y         a terminal card at (X, Y), started here
//   type ID TEXT         typing into a terminal card, then Enter
//   typing ID 0|1        the owner's switch that lets others type
//   join ADDR            joins a typed address as the popover does
//   nearby N             joins the N-th nearby canvas as a click on its row does
void App::share_test_command(std::string_view command) {
  std::istringstream in{std::string(command)};
  std::string verb;
  in >> verb;
  auto rest = [&] {
    std::string r;
    std::getline(in, r);
    if (!r.empty() && r.front() == ' ') r.erase(0, 1);
    return r;
  };
  if (verb == "note" || verb == "terminal") {
    float x = 0, y = 0;
    in >> x >> y;
    const std::string text = rest();
    doc::Page& page = current_page();
    canvas::Desk d{page, canvas.selection, canvas.focused_terminal, canvas.next_id, my_peer()};
    const doc::Kind kind = verb == "note" ? doc::Kind::Note : doc::Kind::Terminal;
    const float w = verb == "note" ? 240.0f : 560.0f, h = verb == "note" ? 160.0f : 340.0f;
    const std::uint64_t id = canvas::add_node(d, kind, doc::Rect{{x, y}, {x + w, y + h}}, std::nullopt);
    if (doc::Node* n = page.find(id); n && kind == doc::Kind::Note) n->text = text;
    if (kind == doc::Kind::Terminal) start_new_terminal(id);
  } else if (verb == "text") {
    std::string id;
    in >> id;
    const std::string text = rest();
    if (doc::Node* n = find_card(canvas.pages, num(id))) n->text = text;
  } else if (verb == "move") {
    std::string id;
    float x = 0, y = 0;
    in >> id >> x >> y;
    if (doc::Node* n = find_card(canvas.pages, num(id))) {
      const float w = n->rect.max.x - n->rect.min.x, h = n->rect.max.y - n->rect.min.y;
      n->rect = doc::Rect{{x, y}, {x + w, y + h}};
    }
  } else if (verb == "delete") {
    std::string id;
    in >> id;
    for (auto& p : canvas.pages)
      if (p.find(num(id))) p.remove_subtree(num(id));
    std::erase(canvas.selection, num(id));
  } else if (verb == "type") {
    std::string id;
    in >> id;
    std::string text = rest() + "\r";
    const std::uint64_t card_id = num(id);
    doc::Node* n = find_card(canvas.pages, card_id);
    if (!n) return;
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The same three ways as keys typed into a focused terminal card.
    if (n->owner == my_peer()) {
      if (auto it = cards.terms.find(card_id); it != cards.terms.end()) it->second.write(bytes);
    } else if (n->shared_input) {
      send_typing(card_id, std::move(bytes));
    } else {
      push_toast("View only — " + owner_name(n->owner) + " hasn't allowed typing", toast::Level::Plain);
    }
  } else if (verb == "typing") {
    std::string id;
    int on = 0;
    in >> id >> on;
    if (doc::Node* n = find_card(canvas.pages, num(id))) n->shared_input = on != 0;
  } else if (verb == "join") {
    sharing.join_addr = rest();
    if (auto addr = net::parse_addr(sharing.join_addr); !addr)
      sharing.share_note = "Enter an address like 192.168.1.20";
    else if (auto r = start_join(*addr, std::nullopt, false, false); !r)
      sharing.share_note = "Couldn't join " + sharing.join_addr + ": " + r.error().message;
  } else if (verb == "nearby") {
    std::size_t n = 0;
    in >> n;
    if (!share.discovery) return;
    auto hosts = share::nearby(share.discovery->list());
    if (n >= hosts.size()) return;
    const net::Found& h = hosts[n];
    auto remembered = knock::known_fingerprint(live, h.name);
    if (remembered && !remembered->starts_with(h.key))
      share.found = h;
    else if (auto r = start_join(h.addr, std::pair(h.name, h.key), false, false); !r)
      sharing.share_note = "Couldn't join: " + r.error().message;
  }
}

void App::share_describe(std::string& out) const {
  nlohmann::json j;
  j["hosting"] = hosting();
  j["starting"] = share.host_start.has_value();
  j["pin"] = sharing.pin ? nlohmann::json(*sharing.pin) : nlohmann::json(nullptr);
  if (share.session) {
    const net::Session& s = *share.session;
    j["session"] = {{"id", s.id}, {"addr", s.addr.to_string()}, {"port", s.addr.port()},
                    {"settled", s.settled(canvas.pages)}};
    auto& peers = j["session"]["peers"] = nlohmann::json::array();
    for (const auto& [id, info] : s.peers) peers.push_back({{"id", id}, {"name", info.name}, {"face", peer_face(id)}});
  }
  if (share.joining) {
    j["joining"] = {{"addr", share.joining->addr.to_string()},
                    {"code", share.joining->code ? nlohmann::json(*share.joining->code) : nlohmann::json(nullptr)},
                    {"host_key", share.joining->host_key.value_or("")}};
  }
  j["reconnecting"] = share.reconnect.has_value();
  auto& drawn = j["drawn"] = nlohmann::json::object();
  for (const auto& [name, r] : share.drawn) drawn[name] = {r[0], r[1], r[2], r[3]};
  auto& knocks = j["knocks"] = nlohmann::json::array();
  for (const auto& k : share.knocks) knocks.push_back({{"id", k.id}, {"name", k.name}, {"code", k.code}, {"always", k.always}});
  auto& allowed = j["allowed_macs"] = nlohmann::json::array();
  for (const auto& m : share.allowed_macs) allowed.push_back({{"key", m.key}, {"name", m.name}});
  if (device.device_key) j["device_key"] = net::secure::hex(device.device_key->public_key);
  auto& nearby = j["nearby"] = nlohmann::json::array();
  if (share.discovery)
    for (const auto& f : share::nearby(share.discovery->list()))
      nearby.push_back({{"name", f.name}, {"addr", f.addr.to_string()}});
  // Each terminal's screen as text. The emulator rebuilds its view lazily,
  // which is its own cache, not state the report changes.
  auto& terms = j["terms"] = nlohmann::json::object();
  auto& mutable_terms = const_cast<terminal::Terms&>(cards.terms);
  for (auto& [id, t] : mutable_terms)
    terms[std::to_string(id)] = t.parser.text_between(0, 0, int(t.parser.rows()) - 1, int(t.parser.cols()));
  out = j.dump();
}

}  // namespace ui
