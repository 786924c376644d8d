// Sharing on the first frame (the resume record, then --name, --host and
// --join), and sharing's part of the GUI test pipe and state report.
#include "ui/share/sharing.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <sstream>

#include "net/discovery.hpp"
#include "net/secure/device_key.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/store/persist.hpp"

namespace ui::share {

void Sharing::first_frame(const Frame& f) {
  if (!first_frame_) return;
  first_frame_ = false;
  // A record that could not be read is set aside; the user hears of it, as
  // of every other file of ours that was set aside.
  persist::Notices notices;
  auto resume = persist::load_resume(&notices);
  for (auto& n : notices) f.toast(std::move(n), toast::Level::Error);
  // A name given on the command line is the one a resumed session announces.
  if (const auto& given = host_.args())
    for (std::size_t i = 0; i + 1 < given->size(); ++i)
      if ((*given)[i] == "--name") host_.name_from_command_line((*given)[i + 1]);
  if (resume) {
    if (const auto* host_rec = std::get_if<persist::ResumeHost>(&*resume)) {
      if (persist::same_folder(host_rec->root, f.root))
        if (auto r = host(true); !r) f.toast("Couldn't resume hosting: " + r.error().message, toast::Level::Error);
    } else {
      const auto& join = std::get<persist::ResumeJoin>(*resume);
      if (auto addr = net::parse_addr(join.addr)) {
        pin_ = join.pin;
        note_ = "Reconnecting to " + addr->to_string() + "…";
        start_reconnect(*addr);
      }
    }
  }
  auto args = host_.take_args();
  if (!args) return;
  for (std::size_t i = 0; i < args->size(); ++i) {
    const std::string& a = (*args)[i];
    if (a == "--dir") {
      ++i;
    } else if (a == "--name") {
      host_.name_from_command_line(i + 1 < args->size() ? (*args)[++i] : std::string());
    } else if (a == "--host") {
      if (auto r = host(); !r) note_ = "Couldn't host: " + r.error().message;
    } else if (a == "--join") {
      const std::string text = i + 1 < args->size() ? (*args)[++i] : std::string();
      if (auto addr = net::parse_addr(text); !addr)
        note_ = "Not an address: " + text;
      else if (auto r = start_join(*addr, std::nullopt, false, false); !r)
        note_ = "Couldn't join " + text + ": " + r.error().message;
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
bool Sharing::command(std::string_view command) {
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
    canvas::Desk d = host_.desk(my_peer());
    doc::Page& page = d.page;
    const doc::Kind kind = verb == "note" ? doc::Kind::Note : doc::Kind::Terminal;
    const float w = verb == "note" ? 240.0f : 560.0f, h = verb == "note" ? 160.0f : 340.0f;
    const std::uint64_t id = canvas::add_node(d, kind, doc::Rect{{x, y}, {x + w, y + h}}, std::nullopt);
    if (doc::Node* n = page.find(id); n && kind == doc::Kind::Note) n->text = text;
    if (kind == doc::Kind::Terminal) host_.start_new_terminal(id);
  } else if (verb == "text") {
    std::string id;
    in >> id;
    const std::string text = rest();
    if (doc::Node* n = find_card(host_.pages(), num(id))) n->text = text;
  } else if (verb == "move") {
    std::string id;
    float x = 0, y = 0;
    in >> id >> x >> y;
    if (doc::Node* n = find_card(host_.pages(), num(id))) {
      const float w = n->rect.max.x - n->rect.min.x, h = n->rect.max.y - n->rect.min.y;
      n->rect = doc::Rect{{x, y}, {x + w, y + h}};
    }
  } else if (verb == "delete") {
    std::string id;
    in >> id;
    for (auto& p : host_.pages())
      if (p.find(num(id))) p.remove_subtree(num(id));
    std::erase(host_.selection(), num(id));
  } else if (verb == "type") {
    std::string id;
    in >> id;
    std::string text = rest() + "\r";
    const std::uint64_t card_id = num(id);
    doc::Node* n = find_card(host_.pages(), card_id);
    if (!n) return true;
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The same three ways as keys typed into a focused terminal card.
    if (n->owner == my_peer()) {
      if (auto it = host_.terms().find(card_id); it != host_.terms().end()) it->second.write(bytes);
    } else if (n->shared_input) {
      send_typing(card_id, std::move(bytes));
    } else {
      host_.toast("View only — " + owner_name(n->owner) + " hasn't allowed typing", toast::Level::Plain);
    }
  } else if (verb == "typing") {
    std::string id;
    int on = 0;
    in >> id >> on;
    if (doc::Node* n = find_card(host_.pages(), num(id))) n->shared_input = on != 0;
  } else if (verb == "join") {
    join_addr_ = rest();
    if (auto addr = net::parse_addr(join_addr_); !addr)
      note_ = "Enter an address like 192.168.1.20";
    else if (auto r = start_join(*addr, std::nullopt, false, false); !r)
      note_ = "Couldn't join " + join_addr_ + ": " + r.error().message;
  } else if (verb == "nearby") {
    std::size_t n = 0;
    in >> n;
    if (!state_.discovery) return true;
    auto hosts = share::nearby(state_.discovery->list());
    if (n >= hosts.size()) return true;
    const net::Found& h = hosts[n];
    auto remembered = knock::known_fingerprint(host_.live(), h.name);
    if (remembered && !remembered->starts_with(h.key))
      state_.found = h;
    else if (auto r = start_join(h.addr, std::pair(h.name, h.key), false, false); !r)
      note_ = "Couldn't join: " + r.error().message;
  }
  return true;
}

void Sharing::describe(nlohmann::json& out) const {
  nlohmann::json j;
  j["hosting"] = hosting();
  j["starting"] = state_.host_start.has_value();
  j["pin"] = pin_ ? nlohmann::json(*pin_) : nlohmann::json(nullptr);
  if (state_.session) {
    const net::Session& s = *state_.session;
    j["session"] = {{"id", s.id}, {"addr", s.addr.to_string()}, {"port", s.addr.port()},
                    {"settled", s.settled(host_.pages())}};
    auto& peers = j["session"]["peers"] = nlohmann::json::array();
    for (const auto& [id, info] : s.peers) peers.push_back({{"id", id}, {"name", info.name}, {"face", peer_face(id)}});
  }
  if (state_.joining) {
    j["joining"] = {{"addr", state_.joining->addr.to_string()},
                    {"code", state_.joining->code ? nlohmann::json(*state_.joining->code) : nlohmann::json(nullptr)},
                    {"host_key", state_.joining->host_key.value_or("")}};
  }
  j["reconnecting"] = state_.reconnect.has_value();
  auto& drawn = j["drawn"] = nlohmann::json::object();
  for (const auto& [name, r] : state_.drawn) drawn[name] = {r[0], r[1], r[2], r[3]};
  auto& knocks = j["knocks"] = nlohmann::json::array();
  for (const auto& k : state_.knocks)
    knocks.push_back({{"id", k.id}, {"name", k.name}, {"code", k.code}, {"always", k.always}});
  auto& allowed = j["allowed_macs"] = nlohmann::json::array();
  for (const auto& m : state_.allowed_macs) allowed.push_back({{"key", m.key}, {"name", m.name}});
  if (host_.device_key()) j["device_key"] = net::secure::hex(host_.device_key()->public_key);
  auto& nearby = j["nearby"] = nlohmann::json::array();
  if (state_.discovery)
    for (const auto& f : share::nearby(state_.discovery->list()))
      nearby.push_back({{"name", f.name}, {"addr", f.addr.to_string()}});
  // Each terminal's screen as text. The emulator rebuilds its view lazily,
  // which is its own cache, not state the report changes.
  auto& terms = j["terms"] = nlohmann::json::object();
  for (auto& [id, t] : host_.terms())
    terms[std::to_string(id)] = t.parser.text_between(0, 0, int(t.parser.rows()) - 1, int(t.parser.cols()));
  out = std::move(j);
}

void Sharing::add_spots(nlohmann::json& spots) const {
  for (const auto& [name, r] : state_.drawn)
    if (!spots.contains(name)) spots[name] = {r[0], r[1], r[2], r[3]};
}

}  // namespace ui::share
