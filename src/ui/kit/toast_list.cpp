/*
 * Keeps the toast list oldest first and derives expiry and opacity from each entry's age at the
 * time passed in. layout walks the list from the back, so the newest toast gets the lowest place
 * and older ones stack above it. Expired entries are not filtered there, so expire should run
 * first with the same time.
 */
#include <algorithm>
#include <cmath>

#include "ui/kit/toast.hpp"

namespace ui::toast {

double lifetime(Level level) { return level == Level::Error ? 8.0 : 4.0; }

namespace {
// A time before the birth counts as age zero, so such a toast does not expire.
double elapsed(const Toast& t, base::Instant now) { return now < t.born ? 0.0 : base::seconds_between(t.born, now); }
}  // namespace

void push(std::vector<Toast>& list, std::string text, Level level, base::Instant now) {
  std::erase_if(list, [&](const Toast& t) { return t.text == text; });
  list.push_back(Toast{std::move(text), now, level});
}

void expire(std::vector<Toast>& list, base::Instant now) {
  std::erase_if(list, [&](const Toast& t) { return !(elapsed(t, now) < lifetime(t.level)); });
}

float opacity(const Toast& t, base::Instant now) {
  double e = elapsed(t, now);
  double remaining = std::max(0.0, lifetime(t.level) - e);
  // A plain toast at 3.8 s has 0.2 s left and is at 0.2 / 0.4 = half opacity.
  double a = std::min(e / 0.15, 1.0) * std::min(remaining / 0.4, 1.0);
  if (!std::isfinite(a)) return 1.0f;
  return float(std::clamp(a, 0.0, 1.0));
}

std::vector<Placed> layout(const std::vector<Toast>& list, float view_x0, float view_x1, float view_y1,
                           base::Instant now, const std::function<Size(const std::string&)>& measure) {
  std::vector<Placed> out;
  float cx = (view_x0 + view_x1) * 0.5f;
  float bottom = view_y1 - 76.0f;
  for (std::size_t k = 0; k < list.size() && out.size() < kShown; ++k) {
    std::size_t i = list.size() - 1 - k;
    const Toast& t = list[i];
    Placed p;
    p.index = i;
    p.opacity = opacity(t, now);
    Size s = measure(t.text);
    p.text_w = s.w;
    p.text_h = s.h;
    p.left_pad = t.level != Level::Plain ? 34.0f : 14.0f;
    p.right_pad = t.level == Level::Error ? 34.0f : 14.0f;
    float w = p.left_pad + s.w + p.right_pad;
    // Text 15 high gives 33, raised to the minimum of 36. With view_y1 at 800 the newest toast
    // spans 688 to 724, and the next one ends at 680.
    float h = std::max(s.h + 18.0f, 36.0f);
    p.x0 = cx - w * 0.5f;
    p.x1 = p.x0 + w;
    p.y1 = bottom;
    p.y0 = bottom - h;
    bottom = p.y0 - 8.0f;
    out.push_back(p);
  }
  return out;
}

}  // namespace ui::toast
