#pragma once
// The document's records in the peer protocol's compact binary encoding.
//
// A list of changes is a count followed by the changes. A change is its
// variant index (0 Page, 1 Upsert, 2 Remove, 3 Prop) and its fields; a card
// is its 17 fields in declaration order (rect as four f32, kind and status as
// variant indices, Exited followed by its zigzag exit code); a property is
// its variant index (0 Place .. 12 Locked) and its value. Cameras are never
// sent.
//
// Readers take bytes from other computers: they reject every malformed input
// with a wire::DecodeError (an index out of range, a bool or option byte
// other than 0 or 1, a varint too long for its type, bad UTF-8, the input
// ending inside a record), never skip or repair anything, and never allocate
// from a declared count or length before the bytes are there.
#include <span>
#include <vector>

#include "doc/sync.hpp"
#include "wire/wire.hpp"

namespace doc::sync {

void write_changes(wire::Writer& w, std::span<const Change> changes);
wire::Decoded<std::vector<Change>> read_changes(wire::Reader& r);

void write_change(wire::Writer& w, const Change& change);
wire::Decoded<Change> read_change(wire::Reader& r);

void write_node(wire::Writer& w, const Node& node);
wire::Decoded<Node> read_node(wire::Reader& r);

void write_prop(wire::Writer& w, const Prop& prop);
wire::Decoded<Prop> read_prop(wire::Reader& r);

void write_status(wire::Writer& w, Status status);
wire::Decoded<Status> read_status(wire::Reader& r);

}  // namespace doc::sync

namespace doc {
using sync::read_changes;
using sync::write_changes;
}  // namespace doc
