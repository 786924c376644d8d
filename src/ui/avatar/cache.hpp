#pragma once
// What the avatar painter keeps across frames, one per GUI context: the
// resolved avatar of every key on screen, its three layer textures at each
// pixel size, its last poke, when it was last painted, and how much the
// faces attend to the pointer. Faces of people no longer shown are dropped
// within seconds. GUI thread only; layer bitmaps are made by a Builder away
// from it (rasterising one face costs milliseconds) and become textures on
// the GUI thread when finished.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "avatar/react.hpp"
#include "avatar/resolve.hpp"
#include "avatar/style.hpp"
#include "base/clock.hpp"

namespace ui::avatar {

// One texture of the GUI toolkit, freed when the last handle drops.
class Texture {
 public:
  virtual ~Texture() = default;
  virtual ImTextureID id() const = 0;
};
using TextureRef = std::shared_ptr<const Texture>;
using Layers = std::array<TextureRef, 3>;  // Floor, Body, Eyes

// The texture sizes faces are rasterised at; a wanted size uses the first
// that is at least as large, and the last beyond it.
inline constexpr std::array<std::uint32_t, 11> kPixelSizes{16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512};
// ceil(2.6 x size x pixels per point) as u32: 0 for negative or NaN, the
// largest u32 beyond its range.
std::uint32_t wanted_pixels(float size, float pixels_per_point);
std::uint32_t pixel_size(float size, float pixels_per_point);

// "avatar-" + layer name + "-" + pixel size + "-" + hex cyrb53 of the key.
std::string texture_name(std::uint8_t layer, std::uint32_t px, std::string_view normalized_key);

// Makes layer bitmaps and textures for the cache.
class Builder {
 public:
  struct Job {
    std::string key;  // normalised
    std::uint32_t px = 0;
    std::shared_ptr<const ::avatar::Avatar> avatar;
  };
  struct Done {
    Job job;
    // Floor, Body and Eyes, px x px x 4 premultiplied bytes each; none when
    // a layer could not be rasterised.
    std::optional<std::array<std::vector<std::uint8_t>, 3>> bitmaps;
  };
  virtual ~Builder() = default;
  // Any thread may run the job; the GUI thread collects it with `take`.
  virtual void submit(Job job) = 0;
  virtual std::vector<Done> take() = 0;
  // GUI thread: a texture holding the bytes unchanged; null on failure.
  virtual TextureRef upload(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t px) = 0;
};

// Renders and rasterises the three layers of a job, as every builder does.
Builder::Done build_layers(Builder::Job job);

// The toolkit's state of the current frame, as the painter reads it.
struct Inputs {
  std::uint64_t frame = 0;      // cumulative frame number
  double time = 0;              // input time, seconds
  float pixels_per_point = 1;
  bool focused = false;         // the window has the keyboard focus
  bool visible = true;          // the window is shown (not hidden or minimised)
  // The part of the screen the painter can draw on (min x, min y, max x, max
  // y); none: all of it. A face outside it asks for no motion frames.
  std::optional<ImVec4> clip;
  std::optional<ImVec2> hover;  // pointer over the window
  bool clicked = false;         // the primary button completed a click
  std::optional<ImVec2> interact;
  base::Instant now{};          // monotonic
};

// Everything the painter draws for one face in one frame.
struct Face {
  bool ready = false;  // false: the layers are still being made; draw a disc of `colour`
  ImU32 colour = 0;    // the avatar's body colour, opaque
  Layers layers{};
  ::avatar::react::Output pose{};
  float left = 0, top = 0, side = 0;  // the drawing square, points
  // A repaint the face asks for: 0 at once, else after that many seconds.
  std::optional<double> repaint;
};

class Cache {
 public:
  explicit Cache(std::unique_ptr<Builder> builder);
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The face of `key` centred on (cx, cy) at `size` in this frame; none when
  // its layers could not be made (nothing is drawn then).
  std::optional<Face> face(std::string_view key, float cx, float cy, float size, const Inputs& in);

  // The shared avatar of a normalised key, after the frame's eviction pass.
  std::shared_ptr<const ::avatar::Avatar> avatar(const std::string& k, const Inputs& in);

  // For tests and diagnostics.
  std::size_t keys() const { return seen_.size(); }
  bool holds(std::string_view normalized_key) const { return seen_.contains(std::string(normalized_key)); }
  // Texture sets ready, failed and pending for the key.
  std::size_t texture_sets(std::string_view normalized_key) const;
  float attention() const { return attention_; }
  // Texture sets still being made.
  std::size_t pending() const;
  const std::optional<::avatar::react::Poke> poke_of(std::string_view normalized_key) const;

  // Collects finished layers (also done by the first face of every frame).
  void collect();

 private:
  struct Pending {};
  struct Failed {};
  using Entry = std::variant<Pending, Failed, Layers>;
  struct Resolved {
    std::optional<::avatar::style::Style> style;
    std::shared_ptr<const ::avatar::Avatar> avatar;
  };

  void evict(const Inputs& in);
  void drop_textures(const std::string& k);
  void attend(const Inputs& in);

  std::unique_ptr<Builder> builder_;
  std::uint64_t frame_ = 0;
  std::unordered_map<std::string, Resolved> avatars_;
  std::map<std::pair<std::string, std::uint32_t>, Entry> textures_;
  std::unordered_map<std::string, ::avatar::react::Poke> pokes_;
  std::unordered_map<std::string, base::Instant> seen_;
  double clock_ = 0;
  double moved_at_ = 0;
  float attention_ = 0;
  std::optional<ImVec2> pointer_;
  // Textures drawn in the current frame stay alive until the toolkit has
  // rendered it, whatever the cache drops meanwhile.
  std::vector<TextureRef> held_;
};

}  // namespace ui::avatar
