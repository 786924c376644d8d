/*
 * Keeps a table that pairs device keys with peer ids, and moves it to and from JSON text in a
 * file. learn() and parse() both refuse id 0 and keep keys and ids unique, so by_id() can stop at
 * its first match. Names and styles are cleaned on both ways in. read_people() and write_people()
 * put file access around parse() and to_json().
 */
#include "ui/share/people.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "account/service.hpp"
#include "base/hex.hpp"
#include "ui/share/state.hpp"

namespace ui::share {

bool People::learn(std::uint32_t id, const net::PeerInfo& info, bool self) {
  if (id == 0) return false;
  Person p{info.key, id, peer_name(info.name), info.style ? info.style->sanitized() : std::nullopt, self};
  const net::Key key = p.key;
  // The key decides who a person is, so a device seen under a new id replaces its own entry. With
  // A at 3 and B at 5, learning A at 5 moves A and then drops B.
  auto same_key = std::find_if(list_.begin(), list_.end(), [&](const Person& q) { return q.key == key; });
  if (same_key != list_.end()) {
    if (*same_key == p) return false;
    *same_key = std::move(p);
  } else {
    // The limit stops new keys only; people already listed can still be updated when the list is
    // full.
    if (list_.size() >= kMaxPeople) return false;
    list_.push_back(std::move(p));
  }
  // One id names one person: an entry left with it is out of date.
  std::erase_if(list_, [&](const Person& q) { return q.id == id && q.key != key; });
  // At most one entry is this computer, so marking a key clears the mark on the others.
  if (self)
    for (auto& q : list_) q.self = q.key == key;
  return true;
}

const Person* People::by_id(std::uint32_t id) const {
  for (const auto& p : list_)
    if (p.id == id) return &p;
  return nullptr;
}

std::vector<std::pair<net::Key, std::uint32_t>> People::ids() const {
  std::vector<std::pair<net::Key, std::uint32_t>> out;
  out.reserve(list_.size());
  for (const auto& p : list_) out.emplace_back(p.key, p.id);
  return out;
}

std::uint32_t People::owner_after_load(std::uint32_t owner) const {
  const Person* p = by_id(owner);
  return p && !p->self ? owner : 0;
}

std::string People::to_json() const {
  auto arr = nlohmann::json::array();
  for (const auto& p : list_)
    arr.push_back({{"key", base::to_hex(std::span<const std::uint8_t>(p.key))},
                   {"id", p.id},
                   {"name", p.name},
                   {"style", net::Style::to_json(p.style)},
                   {"self", p.self}});
  return arr.dump(2);
}

std::optional<People> People::parse(std::string_view text) {
  try {
    auto j = nlohmann::json::parse(text);
    if (!j.is_array() || j.size() > kMaxPeople) return std::nullopt;
    People out;
    for (const auto& e : j) {
      // Exactly five members are accepted. With that count, a wrongly named member leaves one of
      // the lookups below to throw, which ends in nullopt.
      if (!e.is_object() || e.size() != 5) return std::nullopt;
      Person p;
      auto bytes = base::from_hex(e.at("key").get<std::string>());
      if (!bytes || bytes->size() != p.key.size()) return std::nullopt;
      std::copy(bytes->begin(), bytes->end(), p.key.begin());
      const auto& id = e.at("id");
      // The range is tested at 64 bits before narrowing; 4294967296 would otherwise become 0.
      if (!id.is_number_unsigned() || id.get<std::uint64_t>() == 0 || id.get<std::uint64_t>() > UINT32_MAX)
        return std::nullopt;
      p.id = id.get<std::uint32_t>();
      p.name = peer_name(e.at("name").get<std::string>());
      if (!e.at("style").is_null()) {
        auto st = net::Style::from_json(e.at("style"));
        if (!st) return std::nullopt;
        p.style = st->sanitized();
      }
      p.self = e.at("self").get<bool>();
      for (const auto& q : out.list_)
        if (q.id == p.id || q.key == p.key) return std::nullopt;
      out.list_.push_back(std::move(p));
    }
    return out;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::filesystem::path people_path() { return account::service::account_location().folder / "people.json"; }

People read_people(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  // One bad entry makes parse() refuse the whole text, so the result is then an empty list, not a
  // partial one.
  return People::parse(ss.str()).value_or(People{});
}

bool write_people(const std::filesystem::path& file, const People& people) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return account::service::write_private(file, people.to_json()).has_value();
}

}  // namespace ui::share
