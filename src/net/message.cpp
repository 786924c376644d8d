/*
 * Translates protocol messages to wire fields and back. A message is its variant index followed by
 * its fields in a fixed order, with no field names, so an encoder and its decoder have to change
 * together. Encoders take the index from the variant while decoders switch on literal numbers,
 * which makes the order of the alternatives part of the format. The first field that cannot be
 * read ends the decoding with its error. Styles and document changes are delegated to their own
 * modules, which read and write at the current position in the same stream.
 */
#include "net/message.hpp"

#include "doc/records.hpp"
#include "net/overload.hpp"

namespace net {

namespace {

using wire::Decoded;

// The layout of a style, including an absent one, belongs to avatar::style; the decoders call its
// decode at the matching position.
void encode_style(wire::Writer& w, const std::optional<Style>& s) { avatar::style::encode(w, s); }

// The count is handed over as the bound for the number read, because the cast itself checks
// nothing. A new kind needs kTermKindCount to grow with it.
Decoded<TermKind> decode_term_kind(wire::Reader& r) {
  return static_cast<TermKind>(QM_TRY_VALUE(r.variant(kTermKindCount)));
}
// Bounded in the same way by its own count; the Action messages of both directions are read
// through it.
Decoded<CardAction> decode_card_action(wire::Reader& r) {
  return static_cast<CardAction>(QM_TRY_VALUE(r.variant(kCardActionCount)));
}

}  // namespace

void encode(wire::Writer& w, const Presence& p) {
  w.u64(p.page);
  // The flag tells the decoder whether coordinates follow. Without a cursor and with two selected
  // ids, the fields are the page, a false flag, the count 2 and the two ids.
  w.option(p.cursor.has_value());
  if (p.cursor) {
    w.f32(p.cursor->x);
    w.f32(p.cursor->y);
  }
  w.count(p.selection.size());
  for (auto id : p.selection) w.u64(id);
}

Decoded<Presence> decode_presence(wire::Reader& r) {
  Presence p;
  p.page = QM_TRY_VALUE(r.u64());
  // Coordinates are read only after a set flag; reading them regardless would consume the
  // selection's count as part of a position.
  if (QM_TRY_VALUE(r.option())) {
    doc::Vec2 c;
    c.x = QM_TRY_VALUE(r.f32());
    c.y = QM_TRY_VALUE(r.f32());
    p.cursor = c;
  }
  std::size_t n = QM_TRY_VALUE(r.count(1));
  p.selection.reserve(n);  // bounded by the bytes left: each id takes a byte at least
  for (std::size_t i = 0; i < n; ++i) p.selection.push_back(QM_TRY_VALUE(r.u64()));
  return p;
}

// The index goes first because the decoder needs it to know which fields follow. Inserting an
// alternative anywhere but at the end shifts the numbers of those behind it, and the decoder's
// cases with them.
void encode(wire::Writer& w, const ToServer& m) {
  w.variant(static_cast<std::uint32_t>(m.index()));
  std::visit(Overload{
                 [&](const ToServer::Hello& v) {
                   w.string(v.name);
                   encode_style(w, v.style);
                 },
                 [&](const ToServer::Changes& v) {
                   w.u64(v.seq);
                   // The list's layout is defined by doc::write_changes, whose counterpart
                   // doc::read_changes must accept exactly what it writes.
                   doc::write_changes(w, v.changes);
                 },
                 [&](const ToServer::Presence& v) { encode(w, v.presence); },
                 [&](const ToServer::Term& v) {
                   w.variant(static_cast<std::uint32_t>(v.kind));
                   w.u64(v.node);
                   w.bytes(v.bytes);
                 },
                 [&](const ToServer::Screen& v) {
                   w.u64(v.node);
                   w.u32(v.peer);
                   w.bytes(v.bytes);
                 },
                 [&](const ToServer::Action& v) {
                   w.u64(v.node);
                   w.variant(static_cast<std::uint32_t>(v.act));
                 },
                 [&](const ToServer::Decide& v) {
                   w.u32(v.peer);
                   w.boolean(v.allow);
                   w.array32(v.key);
                 },
                 [&](const ToServer::Style& v) { encode_style(w, v.style); },
             },
             m.value);
}

// The numbers 0 to 6 have cases of their own, and the default takes index 7, Style. An eighth
// index would also land there and be read as a style until it gets its own case.
Decoded<ToServer> decode_to_server(wire::Reader& r) {
  switch (QM_TRY_VALUE(r.variant(ToServer::kCount))) {
    case 0: {
      // Each field is read in a statement of its own, which fixes the order; as arguments of one
      // function call, the reads could happen in any order.
      ToServer::Hello v;
      v.name = QM_TRY_VALUE(r.string());
      v.style = QM_TRY_VALUE(avatar::style::decode(r));
      return v;
    }
    case 1: {
      ToServer::Changes v;
      v.seq = QM_TRY_VALUE(r.u64());
      v.changes = QM_TRY_VALUE(doc::read_changes(r));
      return v;
    }
    case 2:
      // Two types share this name: the message ToServer::Presence wraps the net::Presence that
      // decode_presence returns.
      return ToServer::Presence{QM_TRY_VALUE(decode_presence(r))};
    case 3: {
      ToServer::Term v;
      v.kind = QM_TRY_VALUE(decode_term_kind(r));
      v.node = QM_TRY_VALUE(r.u64());
      v.bytes = QM_TRY_VALUE(r.bytes());
      return v;
    }
    case 4: {
      ToServer::Screen v;
      v.node = QM_TRY_VALUE(r.u64());
      v.peer = QM_TRY_VALUE(r.u32());
      v.bytes = QM_TRY_VALUE(r.bytes());
      return v;
    }
    case 5: {
      ToServer::Action v;
      v.node = QM_TRY_VALUE(r.u64());
      v.act = QM_TRY_VALUE(decode_card_action(r));
      return v;
    }
    case 6: {
      ToServer::Decide v;
      v.peer = QM_TRY_VALUE(r.u32());
      v.allow = QM_TRY_VALUE(r.boolean());
      v.key = QM_TRY_VALUE(r.array32());
      return v;
    }
    default:
      return ToServer::Style{QM_TRY_VALUE(avatar::style::decode(r))};
  }
}

// Numbers are separate for each direction: Term is 3 towards the server but 4 towards a client. A
// payload therefore has to go to the decoder of its own direction, since the bytes do not say
// which one they belong to.
void encode(wire::Writer& w, const ToClient& m) {
  w.variant(static_cast<std::uint32_t>(m.index()));
  std::visit(Overload{
                 [&](const ToClient::Welcome& v) {
                   w.u32(v.id);
                   doc::write_changes(w, v.snapshot);
                 },
                 [&](const ToClient::Changes& v) {
                   // Here a from field precedes seq, unlike in ToServer::Changes, so the two
                   // layouts are not interchangeable.
                   w.u32(v.from);
                   w.u64(v.seq);
                   doc::write_changes(w, v.changes);
                 },
                 [&](const ToClient::Joined& v) {
                   w.u32(v.id);
                   w.string(v.name);
                   encode_style(w, v.style);
                   encode(w, v.presence);
                   w.array32(v.key);
                 },
                 [&](const ToClient::Left& v) { w.u32(v.id); },
                 [&](const ToClient::Term& v) {
                   w.variant(static_cast<std::uint32_t>(v.kind));
                   // The from field sits between kind and node, where ToServer::Term has nothing.
                   w.u32(v.from);
                   w.u64(v.node);
                   w.bytes(v.bytes);
                 },
                 [&](const ToClient::Screen& v) {
                   // No peer is written here, although ToServer::Screen has one between node and
                   // bytes.
                   w.u64(v.node);
                   w.bytes(v.bytes);
                 },
                 [&](const ToClient::Action& v) {
                   w.u32(v.from);
                   w.u64(v.node);
                   w.variant(static_cast<std::uint32_t>(v.act));
                 },
                 [&](const ToClient::Refused& v) { w.boolean(v.busy); },
                 [&](const ToClient::Knock& v) {
                   w.u32(v.id);
                   w.string(v.name);
                   encode_style(w, v.style);
                   w.u32(v.code);
                   w.array32(v.key);
                 },
                 [&](const ToClient::KnockEnded& v) { w.u32(v.id); },
                 [&](const ToClient::Notice& v) { w.variant(static_cast<std::uint32_t>(v.kind)); },
             },
             m.value);
}

// Works like decode_to_server with its own numbering: 0 to 9 have cases, and the default takes
// index 10, Notice.
Decoded<ToClient> decode_to_client(wire::Reader& r) {
  switch (QM_TRY_VALUE(r.variant(ToClient::kCount))) {
    case 0: {
      ToClient::Welcome v;
      v.id = QM_TRY_VALUE(r.u32());
      v.snapshot = QM_TRY_VALUE(doc::read_changes(r));
      return v;
    }
    case 1: {
      ToClient::Changes v;
      v.from = QM_TRY_VALUE(r.u32());
      v.seq = QM_TRY_VALUE(r.u64());
      v.changes = QM_TRY_VALUE(doc::read_changes(r));
      return v;
    }
    case 2: {
      ToClient::Joined v;
      v.id = QM_TRY_VALUE(r.u32());
      v.name = QM_TRY_VALUE(r.string());
      v.style = QM_TRY_VALUE(avatar::style::decode(r));
      // The presence is nested in the middle of the message, so decode_presence must consume
      // exactly what encode wrote; one field too many or too few would misplace the key behind it.
      v.presence = QM_TRY_VALUE(decode_presence(r));
      v.key = QM_TRY_VALUE(r.array32());
      return v;
    }
    case 3:
      return ToClient::Left{QM_TRY_VALUE(r.u32())};
    case 4: {
      ToClient::Term v;
      v.kind = QM_TRY_VALUE(decode_term_kind(r));
      v.from = QM_TRY_VALUE(r.u32());
      v.node = QM_TRY_VALUE(r.u64());
      v.bytes = QM_TRY_VALUE(r.bytes());
      return v;
    }
    case 5: {
      ToClient::Screen v;
      v.node = QM_TRY_VALUE(r.u64());
      v.bytes = QM_TRY_VALUE(r.bytes());
      return v;
    }
    case 6: {
      ToClient::Action v;
      v.from = QM_TRY_VALUE(r.u32());
      v.node = QM_TRY_VALUE(r.u64());
      v.act = QM_TRY_VALUE(decode_card_action(r));
      return v;
    }
    case 7:
      return ToClient::Refused{QM_TRY_VALUE(r.boolean())};
    case 8: {
      ToClient::Knock v;
      v.id = QM_TRY_VALUE(r.u32());
      v.name = QM_TRY_VALUE(r.string());
      v.style = QM_TRY_VALUE(avatar::style::decode(r));
      // The code stands between style and key, in the order the encoder wrote them.
      v.code = QM_TRY_VALUE(r.u32());
      v.key = QM_TRY_VALUE(r.array32());
      return v;
    }
    case 9:
      return ToClient::KnockEnded{QM_TRY_VALUE(r.u32())};
    default:
      // A notice is two numbers in a row, the message index 10 and then the kind, each read
      // against its own count.
      return ToClient::Notice{static_cast<NoticeKind>(QM_TRY_VALUE(r.variant(kNoticeKindCount)))};
  }
}

}  // namespace net
