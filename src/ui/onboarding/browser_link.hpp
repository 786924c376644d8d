#pragma once
// Whether the browser that a sign-in started actually came up. The opener
// ends in failure when it finds no browser; the sign-in step then shows the
// link to open by hand instead of waiting for a browser that never opened.
#include <functional>
#include <optional>
#include <string>

#include "base/waker.hpp"

namespace ui::onboarding {

// Starts watching a new browser sign-in on `url` (forgetting any earlier
// one); the returned callback takes whether the opener ended well.
std::function<void(bool)> watch_browser(std::string url, base::Waker wake);
// The link of the latest browser sign-in when its browser didn't open.
std::optional<std::string> unopened_link();

}  // namespace ui::onboarding
