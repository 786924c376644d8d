/*
 * Works out what to draw for one face in one frame and keeps the costly parts between frames. The
 * first request of a frame ages out old keys and takes in finished bitmaps; each request then
 * finds or resolves the avatar and looks up its texture set by key and pixel size, queuing a job
 * on a miss. A set starts as Pending and ends as Layers or Failed, and pokes, attention and the
 * pose are handled once it is Layers. Avatars, pokes and textures follow seen_: a key evicted from
 * it is swept from them too.
 */
#include "ui/avatar/cache.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "avatar/color.hpp"
#include "avatar/rasterize.hpp"
#include "avatar/registry.hpp"
#include "avatar/render.hpp"
#include "avatar/seed.hpp"

namespace ui::avatar {

namespace av = ::avatar;

namespace {

constexpr double kUnseenSeconds = 10;
constexpr std::size_t kKeepKeys = 64;
constexpr double kRecentSeconds = 0.5;
constexpr double kFocusedRepaint = 0.033;
constexpr double kAttentionSeconds = 0.35;
constexpr double kRestSeconds = 2.5;

// A layer's position here is also its index in the bitmaps, the texture set and kLayerNames, so
// these orders must change together.
constexpr std::array<av::Layer, 3> kLayers{av::Layer::Floor, av::Layer::Body, av::Layer::Eyes};
constexpr std::array<std::string_view, 3> kLayerNames{"Floor", "Body", "Eyes"};

double seconds(base::Duration d) { return std::chrono::duration<double>(d).count(); }

// A face at rest is drawn again once its pose has moved this far: a corner
// of a layer by this many window pixels, or the floor's opacity by this many
// 128ths. Small faces drift by less than a pixel most of the time, and each
// frame of the window costs far more than the face.
constexpr double kVisibleStep = 0.5;
// How far ahead a face at rest looks for its next visible step.
constexpr int kLookaheadFrames = 30;

// The corners stand for the whole layer, since under an affine transform no inner point moves
// further than the furthest corner. The opacity change is scaled by 64 so that 1/128 gives 0.5,
// exactly kVisibleStep, and one threshold serves both.
double pose_distance(const av::react::Output& a, const av::react::Output& b, double pixels_per_unit) {
  double far = 0;
  const std::pair<const av::Transform*, const av::Transform*> layers[] = {
      {&a.floor, &b.floor}, {&a.body, &b.body}, {&a.eyes, &b.eyes}};
  for (const auto& [s, t] : layers)
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {100.0, 100.0}, {0.0, 100.0}}) {
      const av::Point p = s->apply(x, y), q = t->apply(x, y);
      far = std::max(far, std::hypot(p.x - q.x, p.y - q.y) * pixels_per_unit);
    }
  return std::max(far, std::abs(a.floor_opacity - b.floor_opacity) * 64);
}

// Seconds until the pose drawn at r.t has visibly moved on, looking ahead a
// motion frame at a time; the lookahead's end when it stays put.
double next_visible_step(const av::Avatar& a, av::react::Input r, const av::react::Output& drawn,
                         double pixels_per_unit) {
  const double t0 = r.t;
  // Each candidate is compared with the drawn pose, not with the one before it, so slow drift adds
  // up until it counts. A first visible change at k = 4 gives 0.132 s; none in 30 steps gives 0.99
  // s.
  for (int k = 1; k <= kLookaheadFrames; ++k) {
    r.t = t0 + k * kFocusedRepaint;
    if (pose_distance(drawn, av::react::transforms(a, r), pixels_per_unit) >= kVisibleStep) return k * kFocusedRepaint;
  }
  return kLookaheadFrames * kFocusedRepaint;
}

}  // namespace

std::uint32_t wanted_pixels(float size, float pixels_per_point) {
  const float want = std::ceil(2.6f * size * pixels_per_point);
  if (!(want > 0)) return 0;  // negative, zero or NaN
  if (want >= float(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(want);
}

// At size 20 and 2 pixels per point about 104 pixels are wanted, so 128 is used. A wish of 0 gives
// 16, and one above 512 still gives 512.
std::uint32_t pixel_size(float size, float pixels_per_point) {
  const std::uint32_t want = wanted_pixels(size, pixels_per_point);
  for (std::uint32_t px : kPixelSizes)
    if (px >= want) return px;
  return kPixelSizes.back();
}

std::string texture_name(std::uint8_t layer, std::uint32_t px, std::string_view normalized_key) {
  return fmt::format("avatar-{}-{}-{:x}", kLayerNames[layer % 3], px, av::seed::cyrb53(normalized_key, 0));
}

Builder::Done build_layers(Builder::Job job) {
  // The job travels back even on failure, because collect needs its key, size and avatar to find
  // the waiting entry. It is moved here, so the code below must read done.job.
  Builder::Done done{std::move(job), std::nullopt};
  std::array<std::vector<std::uint8_t>, 3> out;
  for (std::size_t i = 0; i < kLayers.size(); ++i) {
    const std::string svg = av::render(*done.job.avatar, {.size = std::nullopt, .title = std::nullopt, .layer = kLayers[i]});
    auto px = av::rasterize(svg, done.job.px);
    if (!px || px->size() != std::size_t(done.job.px) * done.job.px * 4) return done;
    out[i] = std::move(*px);
  }
  done.bitmaps = std::move(out);
  return done;
}

Cache::Cache(std::unique_ptr<Builder> builder) : builder_(std::move(builder)) {}
Cache::~Cache() = default;

std::size_t Cache::texture_sets(std::string_view normalized_key) const {
  std::size_t n = 0;
  for (const auto& [k, v] : textures_)
    if (k.first == normalized_key) ++n;
  return n;
}

const std::optional<av::react::Poke> Cache::poke_of(std::string_view normalized_key) const {
  auto it = pokes_.find(std::string(normalized_key));
  if (it == pokes_.end()) return std::nullopt;
  return it->second;
}

std::size_t Cache::pending() const {
  return std::size_t(std::count_if(textures_.begin(), textures_.end(),
                                   [](const auto& e) { return std::holds_alternative<Pending>(e.second); }));
}

void Cache::drop_textures(const std::string& k) {
  // Entries sort by key, then size, and no set has size 0, so this lands on the key's smallest
  // size and the others follow directly.
  auto it = textures_.lower_bound({k, 0});
  while (it != textures_.end() && it->first.first == k) it = textures_.erase(it);
}

void Cache::collect() {
  for (Builder::Done& d : builder_->take()) {
    auto entry = textures_.find({d.job.key, d.job.px});
    // The job still owns its avatar, so a newer one cannot have the same address: differing
    // pointers mean the face was resolved again after the job was queued.
    auto resolved = avatars_.find(d.job.key);
    // A face dropped, or restyled, while its layers were being made.
    if (entry == textures_.end() || !std::holds_alternative<Pending>(entry->second) || resolved == avatars_.end() ||
        resolved->second.avatar != d.job.avatar)
      continue;
    if (!d.bitmaps) {
      entry->second = Failed{};
      continue;
    }
    Layers set;
    bool ok = true;
    for (std::uint8_t i = 0; i < 3 && ok; ++i) {
      // The first null ends the loop, and the set's earlier textures are released. The entry then
      // stays Failed, with no retry, until the key is evicted or restyled.
      set[i] = builder_->upload(texture_name(i, d.job.px, d.job.key), (*d.bitmaps)[i], d.job.px);
      ok = set[i] != nullptr;
    }
    if (ok)
      entry->second = std::move(set);
    else
      entry->second = Failed{};
  }
}

void Cache::evict(const Inputs& in) {
  if (frame_ == in.frame) return;
  frame_ = in.frame;
  held_.clear();
  std::erase_if(seen_, [&](const auto& e) {
    return in.now > e.second && std::chrono::duration_cast<std::chrono::seconds>(in.now - e.second).count() >= kUnseenSeconds;
  });
  // The limit is soft: with 70 keys the 6 oldest are candidates, but they go only if unseen for
  // half a second, so 100 faces painted just now all stay.
  if (seen_.size() > kKeepKeys) {
    std::vector<std::pair<base::Instant, std::string>> order;
    order.reserve(seen_.size());
    for (const auto& [k, at] : seen_) order.emplace_back(at, k);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = kKeepKeys; i < order.size(); ++i)
      if (in.now > order[i].first && seconds(in.now - order[i].first) >= kRecentSeconds) seen_.erase(order[i].second);
  }
  std::erase_if(avatars_, [&](const auto& e) { return !seen_.contains(e.first); });
  std::erase_if(pokes_, [&](const auto& e) { return !seen_.contains(e.first); });
  std::erase_if(textures_, [&](const auto& e) { return !seen_.contains(e.first.first); });
  collect();
}

std::shared_ptr<const av::Avatar> Cache::avatar(const std::string& k, const Inputs& in) {
  evict(in);
  seen_[k] = in.now;
  // Asking on each call is how a new style reaches the screen: a mismatch resolves the avatar anew
  // and drops the key's textures at every size, while its poke stays.
  std::optional<av::style::Style> style = av::registry::style_of(k);
  auto it = avatars_.find(k);
  if (it != avatars_.end() && it->second.style == style) return it->second.avatar;
  auto resolved = std::make_shared<const av::Avatar>(av::registry::resolved(k, style ? &*style : nullptr));
  drop_textures(k);
  avatars_[k] = {std::move(style), resolved};
  return resolved;
}

void Cache::attend(const Inputs& in) {
  if (in.time == clock_) return;
  // A clock that steps back counts as 0 and a long gap as 0.1 s, which moves attention by 0.1 /
  // 0.35, about 0.29, so faces turn instead of jumping.
  const double dt = std::clamp(in.time - clock_, 0.0, 0.1);
  bool up = false;
  if (in.hover) {
    if (!pointer_ || pointer_->x != in.hover->x || pointer_->y != in.hover->y) {
      moved_at_ = in.time;
      pointer_ = in.hover;
      up = true;
    } else {
      up = in.time - moved_at_ < kRestSeconds;
    }
  }
  attention_ = std::clamp(attention_ + float((up ? dt : -dt) / kAttentionSeconds), 0.0f, 1.0f);
  clock_ = in.time;
}

std::optional<Face> Cache::face(std::string_view key, float cx, float cy, float size, const Inputs& in) {
  const std::string k = av::seed::normalize_id(key);
  const std::shared_ptr<const av::Avatar> a = avatar(k, in);

  Face f;
  const av::color::Rgb c = av::color::rgb(a->color);
  f.colour = IM_COL32(c[0], c[1], c[2], 255);
  f.side = 2.6f * size;
  f.left = cx - f.side / 2;
  f.top = cy - f.side / 2;

  const std::uint32_t px = pixel_size(size, in.pixels_per_point);
  auto entry = textures_.find({k, px});
  if (entry == textures_.end()) {
    // Pending goes in before the job is submitted: collect discards a result without a Pending
    // entry, and later requests must not queue the same job again.
    textures_.emplace(std::pair{k, px}, Pending{});
    builder_->submit({k, px, a});
    collect();  // a builder that works at once has the layers ready now
    entry = textures_.find({k, px});
  }
  if (std::holds_alternative<Failed>(entry->second)) return std::nullopt;
  if (std::holds_alternative<Pending>(entry->second)) return f;  // the builder wakes the window when done
  f.ready = true;
  f.layers = std::get<Layers>(entry->second);
  for (const TextureRef& t : f.layers) held_.push_back(t);

  if (in.clicked && in.interact) {
    const float dx = in.interact->x - cx, dy = in.interact->y - cy;
    // The hit area is a circle inside the drawn square: at size 20 its radius is 22 points, while
    // the square reaches 26 to each side.
    if (std::sqrt(dx * dx + dy * dy) <= 1.1f * size) {
      auto it = pokes_.find(k);
      const std::optional<std::uint8_t> previous =
          it == pokes_.end() ? std::nullopt : std::optional<std::uint8_t>(it->second.reaction);
      pokes_[k] = {in.time, av::react::choose_reaction(in.time, previous)};
    }
  }
  attend(in);

  av::react::Input r;
  r.t = in.time;
  r.attention = attention_;
  if (pointer_) r.pointer = av::Point{pointer_->x, pointer_->y};
  r.left = f.left;
  r.top = f.top;
  r.side = f.side;
  if (auto it = pokes_.find(k); it != pokes_.end()) r.poke = it->second;
  f.pose = av::react::transforms(*a, r);
  // Motion frames only for a face someone can see: a hidden or minimised
  // window, or a face scrolled or clipped away, needs none.
  const bool shown = in.visible && (!in.clip || (f.left < in.clip->z && f.left + f.side > in.clip->x &&
                                                  f.top < in.clip->w && f.top + f.side > in.clip->y));
  // The order matters: a playing poke asks for frames even in an unfocused window, while the two
  // cases after it need focus. Otherwise repaint stays unset.
  if (!shown) f.repaint.reset();
  else if (f.pose.poke_playing) f.repaint = 0.0;
  else if (in.focused && attention_ > 0 && attention_ < 1) f.repaint = kFocusedRepaint;  // turning to or from the pointer
  else if (in.focused) f.repaint = next_visible_step(*a, r, f.pose, f.side * in.pixels_per_point / 100);
  return f;
}

}  // namespace ui::avatar
