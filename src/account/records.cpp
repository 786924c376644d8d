// Readers and writers of the team records. The readers follow the usual
// derive-style rules: an object (known keys matched exactly, others skipped)
// or an array of exactly the field values in order; every field required but
// a member's avatar; texts must be strings.
#include <algorithm>
#include <functional>
#include <span>

#include "account/model.hpp"

namespace account::team {
namespace {

using json::Json;
using json::Ordered;

base::Error failure(std::string text) { return base::Error(base::ErrorKind::Invalid, std::move(text)); }

// The position of a name in `fields` is the index handed to the setter and also the element's
// place in the array form. The span doesn't own the names, so they must outlive the shape.
struct Shape {
  std::string_view name;                  // "TeamView"
  std::span<const std::string_view> fields;
  std::string_view optional_field = {};  // a field that may be missing
};

using FieldFn = std::function<base::Status(std::size_t index, const Json& value)>;

// Decodes both forms and leaves storing to `set`, which gets the field's index and value. The
// first error ends the read; fields set before it stay set, so callers drop the half-filled
// record.
base::Status read_record(const Shape& shape, const Json& v, const json::Doc* doc, const FieldFn& set) {
  const std::size_t n = shape.fields.size();
  if (v.is_object()) {
    // Without a doc the check for repeated keys is skipped.
    if (doc) {
      if (auto rep = doc->repeated_in(v)) {
        for (const auto& k : *rep)
          if (std::find(shape.fields.begin(), shape.fields.end(), k) != shape.fields.end())
            return std::unexpected(failure(json::duplicate_field(k)));
      }
    }
    // Present fields are read before missing ones are looked for, both in shape order. A team
    // {"id": 5} is therefore reported for the type of id, not for its missing name.
    for (std::size_t i = 0; i < n; ++i) {
      auto it = v.find(std::string(shape.fields[i]));
      if (it != v.end()) QM_TRY(set(i, *it));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (shape.fields[i] == shape.optional_field) continue;
      if (!v.contains(std::string(shape.fields[i]))) return std::unexpected(failure(json::missing_field(shape.fields[i])));
    }
    return {};
  }
  if (v.is_array()) {
    const std::size_t len = v.size();
    // Elements are read before the length is judged, so [5] for a Device reports the wrong type,
    // not the length. The bound also keeps the index below n, which read_texts needs for its
    // member table.
    for (std::size_t i = 0; i < std::min(len, n); ++i) QM_TRY(set(i, v[i]));
    // The optional field counts here: a Member array of 4 elements fails although an object
    // without avatar passes.
    if (len < n)
      return std::unexpected(failure(json::invalid_length(
          len, "struct " + std::string(shape.name) + " with " + std::to_string(n) + " elements")));
    if (len > n) return std::unexpected(failure(json::invalid_length(len, "fewer elements in array")));
    return {};
  }
  return std::unexpected(failure(json::invalid_type(v, "struct " + std::string(shape.name))));
}

// Converts nothing: a number or null is refused, and `out` is then left as it was.
base::Status text(const Json& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(failure(json::invalid_type(v, "a string")));
  out = v.get<std::string>();
  return {};
}

template <class T, class ReadOne>
base::Status list(const Json& v, std::vector<T>& out, const ReadOne& read_one) {
  // A null is refused too; an empty list has to be written as [].
  if (!v.is_array()) return std::unexpected(failure(json::invalid_type(v, "a sequence")));
  out.clear();
  out.reserve(v.size());
  for (const auto& e : v) {
    auto item = read_one(e);
    // One bad element fails the whole list. `out` then holds the elements before it, so it must
    // not be used.
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return {};
}

// The order is part of the format and is tied to the switch in read_member. Swapping two names
// here still compiles, since the fields are all texts, but would store values in the wrong
// members.
constexpr std::string_view kMemberFields[] = {"user_id", "name", "email", "role", "avatar"};
constexpr std::string_view kDeviceFields[] = {"user_id", "public_key", "name"};
constexpr std::string_view kInviteFields[] = {"id", "team_name", "invited_by_name", "invited_by_email", "role"};
constexpr std::string_view kSentFields[] = {"id", "email", "role"};
// Tied in the same way to the switch in read_team: index 3 is members, 4 devices, 5 invites.
constexpr std::string_view kTeamFields[] = {"id", "name", "my_role", "members", "devices", "invites"};

base::Result<Member> read_member(const Json& v, const json::Doc* doc) {
  Member m;
  QM_TRY(read_record({"Member", kMemberFields, "avatar"}, v, doc, [&](std::size_t i, const Json& f) -> base::Status {
    switch (i) {
      case 0: return text(f, m.user_id);
      case 1: return text(f, m.name);
      case 2: return text(f, m.email);
      case 3: return text(f, m.role);
      default:
        // A null avatar reads the same as a missing one. Any other value is kept as raw JSON,
        // whatever its type.
        if (!f.is_null()) m.avatar = f;
        return {};
    }
  }));
  return m;
}

// A record made only of texts, given as its members in field order.
template <class T, std::size_t N>
base::Result<T> read_texts(const Shape& shape, std::string T::*const (&members)[N], const Json& v,
                           const json::Doc* doc) {
  T out;
  // The index comes from the shape, so `members` needs as many entries as the shape has fields, in
  // the same order.
  QM_TRY(read_record(shape, v, doc, [&](std::size_t i, const Json& f) { return text(f, out.*members[i]); }));
  return out;
}

// Parallel to kDeviceFields: index 1 is "public_key" there and Device::public_key here. The two
// tables below pair up with their field lists in the same way, so a new field goes into both at
// the same place.
constexpr std::string Device::*kDeviceMembers[] = {&Device::user_id, &Device::public_key, &Device::name};
constexpr std::string Invite::*kInviteMembers[] = {&Invite::id, &Invite::team_name, &Invite::invited_by_name,
                                                   &Invite::invited_by_email, &Invite::role};
constexpr std::string SentInvite::*kSentMembers[] = {&SentInvite::id, &SentInvite::email, &SentInvite::role};

base::Result<Device> read_device(const Json& v, const json::Doc* doc) {
  return read_texts<Device>({"Device", kDeviceFields}, kDeviceMembers, v, doc);
}
base::Result<Invite> read_invite(const Json& v, const json::Doc* doc) {
  return read_texts<Invite>({"Invite", kInviteFields}, kInviteMembers, v, doc);
}
base::Result<SentInvite> read_sent(const Json& v, const json::Doc* doc) {
  return read_texts<SentInvite>({"SentInvite", kSentFields}, kSentMembers, v, doc);
}

Ordered write_member(const Member& m) {
  Ordered o = Ordered::object();
  o["user_id"] = m.user_id;
  o["name"] = m.name;
  o["email"] = m.email;
  o["role"] = m.role;
  // The key is written even without an avatar, as null, which read_member turns back into none.
  o["avatar"] = m.avatar ? json::sorted(*m.avatar) : Ordered(nullptr);
  return o;
}

Ordered write_device(const Device& d) {
  Ordered o = Ordered::object();
  o["user_id"] = d.user_id;
  o["public_key"] = d.public_key;
  o["name"] = d.name;
  return o;
}

}  // namespace

// The same doc goes down to each nested record, so repeated keys are also caught inside members,
// devices and invites. All six fields are required, but the three lists may be empty.
base::Result<TeamView> read_team(const Json& v, const json::Doc* doc) {
  TeamView t;
  QM_TRY(read_record({"TeamView", kTeamFields}, v, doc, [&](std::size_t i, const Json& f) -> base::Status {
    switch (i) {
      case 0: return text(f, t.id);
      case 1: return text(f, t.name);
      case 2: return text(f, t.my_role);
      case 3: return list(f, t.members, [&](const Json& e) { return read_member(e, doc); });
      case 4: return list(f, t.devices, [&](const Json& e) { return read_device(e, doc); });
      // Index 5. These are SentInvite records with three fields, not the five-field Invite that
      // read_invites handles.
      default: return list(f, t.invites, [&](const Json& e) { return read_sent(e, doc); });
    }
  }));
  return t;
}

// Expects the bare array, with no object around it; one bad invite fails the whole read.
base::Result<std::vector<Invite>> read_invites(const Json& v, const json::Doc* doc) {
  std::vector<Invite> out;
  QM_TRY(list(v, out, [&](const Json& e) { return read_invite(e, doc); }));
  return out;
}

base::Result<std::vector<Device>> read_devices(const Json& v, const json::Doc* doc) {
  std::vector<Device> out;
  QM_TRY(list(v, out, [&](const Json& e) { return read_device(e, doc); }));
  return out;
}

// Writes the six keys that read_team requires, in the order of kTeamFields, so the result can be
// read back.
Ordered write_team(const TeamView& t) {
  Ordered o = Ordered::object();
  o["id"] = t.id;
  o["name"] = t.name;
  o["my_role"] = t.my_role;
  // Set before the loop so that a team without members gets []; otherwise the key would be missing
  // and read_team would refuse the record.
  o["members"] = Ordered::array();
  for (const auto& m : t.members) o["members"].push_back(write_member(m));
  o["devices"] = write_devices(t.devices);
  o["invites"] = Ordered::array();
  for (const auto& s : t.invites) {
    Ordered e = Ordered::object();
    e["id"] = s.id;
    e["email"] = s.email;
    e["role"] = s.role;
    o["invites"].push_back(std::move(e));
  }
  return o;
}

Ordered write_invites(const std::vector<Invite>& invites) {
  // Starts as an array so that no invites gives [] and not null, which `list` would refuse.
  Ordered a = Ordered::array();
  for (const auto& in : invites) {
    Ordered e = Ordered::object();
    e["id"] = in.id;
    e["team_name"] = in.team_name;
    e["invited_by_name"] = in.invited_by_name;
    e["invited_by_email"] = in.invited_by_email;
    e["role"] = in.role;
    a.push_back(std::move(e));
  }
  return a;
}

// Also used by write_team, so a change to the device format shows up in both outputs.
Ordered write_devices(const std::vector<Device>& devices) {
  Ordered a = Ordered::array();
  for (const auto& d : devices) a.push_back(write_device(d));
  return a;
}

}  // namespace account::team
