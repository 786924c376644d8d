/*
 * Keeps the chosen styles in one mutex-guarded map and derives avatars from them. put_style
 * normalises the key before storing, whereas style_of and forget compare bytes as given, so
 * callers must pass the normalised form, as color does. Each map function takes the lock for
 * itself, so two calls in a row are not one atomic step. resolved touches no shared state.
 */
#include "avatar/registry.hpp"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "avatar/color.hpp"
#include "avatar/seed.hpp"

namespace avatar::registry {
namespace {

struct Styles {
  std::mutex mutex;
  std::unordered_map<std::string, style::Style> map;
};

// STYLES: created empty on first use, lives for the whole process.
Styles& styles() {
  static Styles* s = new Styles;  // never destroyed, so late callers stay safe
  return *s;
}

}  // namespace

void put_style(std::string_view key, const std::optional<style::Style>& style, bool from_peer) {
  std::string k = seed::normalize_id(key);
  std::optional<style::Style> clean = style ? style->sanitized() : std::nullopt;
  Styles& s = styles();
  std::lock_guard lock(s.mutex);
  if (!clean) {
    s.map.erase(k);
    return;
  }
  // Looked up before the limit is tested, so a peer can still change an existing entry when the
  // map is full.
  auto it = s.map.find(k);
  if (it != s.map.end()) {
    it->second = std::move(*clean);
    return;
  }
  // Local entries skip this test but count towards the limit.
  if (from_peer && s.map.size() >= kPeerLimit) return;
  s.map.emplace(std::move(k), std::move(*clean));
}

std::optional<style::Style> style_of(std::string_view key) {
  Styles& s = styles();
  std::lock_guard lock(s.mutex);
  auto it = s.map.find(std::string(key));
  if (it == s.map.end()) return std::nullopt;
  return it->second;
}

void forget(std::string_view prefix) {
  Styles& s = styles();
  std::lock_guard lock(s.mutex);
  // An empty prefix matches every key and so clears the map.
  std::erase_if(s.map, [prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

std::size_t size() {
  Styles& s = styles();
  std::lock_guard lock(s.mutex);
  return s.map.size();
}

std::string peer_key(std::uint64_t seed, std::uint32_t peer_id, std::string_view name) {
  // Seed 255, peer 7 and name Ann give U+0002, ff:peer:7, U+0003, Ann.
  return fmt::format("\x02{:x}:peer:{}\x03{}", seed, peer_id, name);
}

std::string member_key(std::uint64_t seed, std::string_view user_id, std::string_view name) {
  return fmt::format("\x02{:x}:member:{}\x03{}", seed, user_id, name);
}

Avatar resolved(std::string_view key, const style::Style* style) {
  if (style) {
    // Fields not set here are drawn from the style's seed.
    Options o;
    o.shape = style->shape;
    o.color = style->color;
    o.material = style->material;
    o.eyes = style->eyes;
    o.motion = style->motion;
    return resolve(style->seed, o);
  }
  // Without a style, keys that end in the same name share one face.
  const std::size_t cut = key.rfind('\x03');
  return resolve(cut == std::string_view::npos ? key : key.substr(cut + 1));
}

std::array<std::uint8_t, 4> color(std::string_view key) {
  const std::string k = seed::normalize_id(key);
  const std::optional<style::Style> s = style_of(k);
  const color::Rgb c = color::rgb(resolved(k, s ? &*s : nullptr).color);
  return {c[0], c[1], c[2], 255};
}

}  // namespace avatar::registry
