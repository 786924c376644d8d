#pragma once
// Every message of the peer protocol. A participant sends ToServer to the
// host; the host sends ToClient to participants. The variant indices are the
// wire indices and never change; a reader rejects any index beyond the last.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "avatar/style.hpp"
#include "doc/sync.hpp"
#include "net/secure/crypto.hpp"
#include "wire/wire.hpp"

namespace net {

using Key = secure::Key32;
using Style = avatar::style::Style;

// Terminal bytes: produced by a card's program on its owner's computer, or
// typed by someone else for that program.
enum class TermKind : std::uint8_t { Output, Input };
inline constexpr std::uint32_t kTermKindCount = 2;

// What a participant asks the owner of a card to do.
enum class CardAction : std::uint8_t { Restart, Stop, Save };

// Why the host corrected a participant's batch: a text over
// doc::sync::kMaxTextBytes was cut to that bound.
enum class NoticeKind : std::uint8_t { TextCut };
inline constexpr std::uint32_t kNoticeKindCount = 1;
inline constexpr std::uint32_t kCardActionCount = 3;

// Where a person is looking and what they have selected.
struct Presence {
  std::uint64_t page = 0;
  std::optional<doc::Vec2> cursor;  // canvas coordinates; none without a pointer
  std::vector<std::uint64_t> selection;
  friend bool operator==(const Presence&, const Presence&) = default;
};

struct ToServer {
  // The first frame of every connection.
  struct Hello {
    std::string name;
    std::optional<net::Style> style;
    friend bool operator==(const Hello&, const Hello&) = default;
  };
  struct Changes {
    std::uint64_t seq = 0;
    std::vector<doc::Change> changes;
    friend bool operator==(const Changes&, const Changes&) = default;
  };
  struct Presence {
    net::Presence presence;
    friend bool operator==(const Presence&, const Presence&) = default;
  };
  struct Term {
    TermKind kind = TermKind::Output;
    std::uint64_t node = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Term&, const Term&) = default;
  };
  // A terminal's screen for one participant who has just appeared.
  struct Screen {
    std::uint64_t node = 0;
    std::uint32_t peer = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Screen&, const Screen&) = default;
  };
  struct Action {
    std::uint64_t node = 0;
    CardAction act = CardAction::Restart;
    friend bool operator==(const Action&, const Action&) = default;
  };
  // The hosting computer's own interface answering a join request.
  struct Decide {
    std::uint32_t peer = 0;
    bool allow = false;
    Key key{};
    friend bool operator==(const Decide&, const Decide&) = default;
  };
  struct Style {
    std::optional<net::Style> style;
    friend bool operator==(const Style&, const Style&) = default;
  };
  using Value = std::variant<Hello, Changes, Presence, Term, Screen, Action, Decide, Style>;
  static constexpr std::uint32_t kCount = std::variant_size_v<Value>;

  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  ToServer(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

  std::size_t index() const { return value.index(); }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }
  friend bool operator==(const ToServer&, const ToServer&) = default;
};

struct ToClient {
  // Admission: the receiver's peer id and the whole document as changes.
  struct Welcome {
    std::uint32_t id = 0;
    std::vector<doc::Change> snapshot;
    friend bool operator==(const Welcome&, const Welcome&) = default;
  };
  // A batch as the host applied it, from participant `from` with its seq.
  struct Changes {
    std::uint32_t from = 0;
    std::uint64_t seq = 0;
    std::vector<doc::Change> changes;
    friend bool operator==(const Changes&, const Changes&) = default;
  };
  // The current record of one other participant.
  struct Joined {
    std::uint32_t id = 0;
    std::string name;
    std::optional<net::Style> style;
    net::Presence presence;
    Key key{};
    friend bool operator==(const Joined&, const Joined&) = default;
  };
  struct Left {
    std::uint32_t id = 0;
    friend bool operator==(const Left&, const Left&) = default;
  };
  struct Term {
    TermKind kind = TermKind::Output;
    std::uint32_t from = 0;
    std::uint64_t node = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Term&, const Term&) = default;
  };
  struct Screen {
    std::uint64_t node = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Screen&, const Screen&) = default;
  };
  struct Action {
    std::uint32_t from = 0;
    std::uint64_t node = 0;
    CardAction act = CardAction::Restart;
    friend bool operator==(const Action&, const Action&) = default;
  };
  // Not let in; busy when too many requests were already waiting.
  struct Refused {
    bool busy = false;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  // To the hosting computer's own interface: a connection asks to join.
  struct Knock {
    std::uint32_t id = 0;
    std::string name;
    std::optional<net::Style> style;
    std::uint32_t code = 0;
    Key key{};
    friend bool operator==(const Knock&, const Knock&) = default;
  };
  struct KnockEnded {
    std::uint32_t id = 0;
    friend bool operator==(const KnockEnded&, const KnockEnded&) = default;
  };
  // To a participant whose batch the host had to correct beyond the
  // ownership rules, so that its user learns why others see something else.
  // A code, not a sentence: the receiver words it itself, so a host cannot
  // make another computer show text of its choosing.
  struct Notice {
    NoticeKind kind = NoticeKind::TextCut;
    friend bool operator==(const Notice&, const Notice&) = default;
  };
  using Value = std::variant<Welcome, Changes, Joined, Left, Term, Screen, Action, Refused, Knock, KnockEnded, Notice>;
  static constexpr std::uint32_t kCount = std::variant_size_v<Value>;

  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  ToClient(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

  std::size_t index() const { return value.index(); }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }
  friend bool operator==(const ToClient&, const ToClient&) = default;
};

void encode(wire::Writer& w, const Presence& p);
wire::Decoded<Presence> decode_presence(wire::Reader& r);

void encode(wire::Writer& w, const ToServer& m);
void encode(wire::Writer& w, const ToClient& m);

// Decoders of bytes from other computers: any malformed input is an error,
// never a crash; nothing is allocated from a declared count before its bytes.
wire::Decoded<ToServer> decode_to_server(wire::Reader& r);
wire::Decoded<ToClient> decode_to_client(wire::Reader& r);

}  // namespace net
