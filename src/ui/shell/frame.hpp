#pragma once
// ui::Frame: what an area of the window gets for one frame. The area reads
// the workspace through it and hands work off the GUI thread to the job
// runner; it never sees the whole window, so that each area can be read and
// tested on its own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/input.hpp"
#include "ui/shell/jobs.hpp"
#include "ui/kit/toast.hpp"

namespace ui {

struct Frame {
  Context& ctx;
  Jobs& jobs;
  std::vector<toast::Toast>& toasts;
  FrameInput& input;
  base::Instant now;
  // The workspace as far as the areas read it.
  bool live;                                                        // this window writes its files
  const std::filesystem::path& root;                                // the workspace folder
  const std::vector<std::pair<std::string, std::string>>& agents;  // (label, command)

  // Tells the user of an outcome.
  void toast(std::string text, toast::Level level = toast::Level::Plain) const {
    toast::push(toasts, std::move(text), level, ctx.clock().now());
  }
};

}  // namespace ui
