#pragma once
// A face builder for benchmarks: every job is answered at once with blank
// layers and textures that cost nothing, so only the painting is timed.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/avatar/paint.hpp"

namespace bench {

class NoTexture final : public ui::avatar::Texture {
 public:
  ImTextureID id() const override { return reinterpret_cast<ImTextureID>(std::uintptr_t(1)); }
};

class InstantBuilder final : public ui::avatar::Builder {
 public:
  // With `answer` false jobs are taken and never answered: faces stay pending.
  explicit InstantBuilder(bool answer = true) : answer_(answer) {}
  void submit(Job job) override {
    if (!answer_) return;
    std::array<std::vector<std::uint8_t>, 3> b;
    for (auto& v : b) v.assign(std::size_t(job.px) * job.px * 4, 0);
    done_.push_back({std::move(job), std::move(b)});
  }
  std::vector<Done> take() override { return std::exchange(done_, {}); }
  ui::avatar::TextureRef upload(const std::string&, const std::vector<std::uint8_t>&, std::uint32_t) override {
    return std::make_shared<NoTexture>();
  }

 private:
  bool answer_;
  std::vector<Done> done_;
};

}  // namespace bench
