#pragma once
// A request to repaint the interface, callable from any thread. Lower modules
// take a Waker so they never need to know about the window system.
#include <functional>
#include <utility>

namespace base {

class Waker {
 public:
  Waker() = default;
  explicit Waker(std::function<void()> fn) : fn_(std::move(fn)) {}
  void wake() const {
    if (fn_) fn_();
  }
  void operator()() const { wake(); }

 private:
  std::function<void()> fn_;
};

}  // namespace base
