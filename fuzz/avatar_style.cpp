// Styles arrive from other computers (binary form), from avatar.json and from
// the backend (JSON form). Whatever the bytes, the readers must not crash or
// hang, a style that was read must survive a write and a read unchanged, and
// the sanitized style must resolve and render.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "avatar/registry.hpp"
#include "avatar/render.hpp"
#include "avatar/style.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void use(const avatar::style::Style& s) {
  // Binary round trip.
  std::vector<std::uint8_t> buf;
  wire::Writer w(buf);
  avatar::style::encode(w, s);
  wire::Reader r(buf);
  auto back = avatar::style::decode(r);
  check(back && *back && **back == s && r.at_end());
  // JSON round trip (readers only give well-formed UTF-8).
  auto json_back = avatar::style::parse_avatar_json(avatar::style::to_json_text(s));
  check(json_back && *json_back && **json_back == s);

  const auto clean = s.sanitized();
  if (!clean) return;
  check(clean->sanitized() == clean);
  const avatar::Avatar a = avatar::registry::resolved("key", &*clean);
  const std::string svg = avatar::render(a);
  check(svg.find('\x01') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 3;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  switch (mode) {
    case 0: {  // a peer message field
      wire::Reader r(body);
      auto s = avatar::style::decode(r);
      if (s && *s) use(**s);
      break;
    }
    case 1: {  // avatar.json
      auto s = avatar::style::parse_avatar_json(text);
      if (s && *s) use(**s);
      break;
    }
    case 2: {  // a profile's or member's "avatar" value, parsed first
      const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (value.is_discarded()) break;
      auto s = avatar::style::Style::from_json(value);
      if (s) use(*s);
      break;
    }
  }
  return 0;
}
