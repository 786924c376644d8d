#pragma once
// Living faces: every part of the interface that shows a person draws the
// person's animated avatar with `paint`, by the key that names the person.
// The face is three separately rasterised layers (floor, body, eyes), each a
// textured quad moved by its own transform, so motion and the reactions to
// the pointer cost no rasterising per frame. GUI thread only.
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "avatar/geometry.hpp"
#include "avatar/style.hpp"
#include "base/waker.hpp"
#include "ui/avatar/cache.hpp"

namespace ui::avatar {

// Draws the avatar of `key` centred on (cx, cy): the figure fills the square
// of side 2.6 x size. A face whose layers are still being made is a plain
// disc of its colour; one whose layers failed draws nothing. Never fails.
// `opacity` (0..1) fades the whole face.
void paint(ImDrawList* painter, std::string_view key, float cx, float cy, float size, float opacity = 1.0f);

// One textured quad: the 100 x 100 drawing box mapped by `m` into `r` (its
// width gives the scale), white at opacity `o`. Nothing for a non-finite m.
void quad(ImDrawList* painter, ImTextureID texture, ImVec2 min, ImVec2 max, const ::avatar::Transform& m, float o);

// The cache of the current GUI context, made on first use with the builder
// that rasterises on worker threads and uploads OpenGL textures. It lives as
// long as the context.
Cache& cache();
// Replaces the current context's cache (tests and benchmarks without a GL
// context pass a builder of their own).
Cache& install_cache(std::unique_ptr<Builder> builder);

// The builder of the window: `threads` workers render and rasterise layers
// and call `wake` after each face; textures are OpenGL textures with linear
// filtering, clamped edges and no mipmaps.
std::unique_ptr<Builder> gl_builder(unsigned threads, base::Waker wake);

// The style registry and keys, as the interface names them.
void put_style(std::string_view key, const std::optional<::avatar::style::Style>& style, bool from_peer);
void forget(std::string_view prefix);
std::string peer_key(std::uint64_t seed, std::uint32_t peer_id, std::string_view name);
// The opaque colour of the key's avatar.
ImU32 color(std::string_view key);

// The frame's toolkit state as the painter reads it (exposed for tests).
Inputs current_inputs();

}  // namespace ui::avatar
