#pragma once
// The people this computer shared canvases with, by device key. Two uses:
//  - as a host, the peer id its server gave each device, kept in people.json
//    in the account folder, so that a device coming back (after its
//    connection dropped or this host restarted) gets its id again and the
//    cards it owns stay its own;
//  - the faces of card owners once sharing has ended: the participants list
//    is kept, so cards keep showing the real people rather than anonymous
//    faces.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/session.hpp"

namespace ui::share {

struct Person {
  net::Key key{};
  std::uint32_t id = 0;
  std::string name;
  std::optional<net::Style> style;
  bool self = false;  // this computer's own session
  friend bool operator==(const Person&, const Person&) = default;
};

// Beyond this many, devices seen for the first time are not remembered
// (their ids last one session, as before).
inline constexpr std::size_t kMaxPeople = 1000;


class People {
 public:
  // Records what a session says of a participant; true when anything changed.
  // A key seen under another id takes the new one (only the host hands ids
  // out, and it hands a device the one it had).
  bool learn(std::uint32_t id, const net::PeerInfo& info, bool self = false);
  const Person* by_id(std::uint32_t id) const;
  // The ids to hand out again, for the server.
  std::vector<std::pair<net::Key, std::uint32_t>> ids() const;
  const std::vector<Person>& list() const { return list_; }
  void clear() { list_.clear(); }

  // The owner a card read from the canvas file keeps. Ownership belongs to a
  // sharing session and none runs yet, so only an id this host gave another
  // device (which that device alone gets again) survives; this computer's
  // own cards, and any id nobody here was given, become 0: this computer's
  // outside a session.
  std::uint32_t owner_after_load(std::uint32_t owner) const;

  std::string to_json() const;
  // None when the text is not exactly a valid list.
  static std::optional<People> parse(std::string_view text);

 private:
  std::vector<Person> list_;
};

std::filesystem::path people_path();
// A missing or unreadable file reads as nobody.
People read_people(const std::filesystem::path& file);
bool write_people(const std::filesystem::path& file, const People& people);

}  // namespace ui::share
