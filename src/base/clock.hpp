#pragma once
// Time as the program sees it. Code that schedules or expires things takes a
// Clock so tests can move time by hand instead of sleeping.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace base {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;              // monotonic
  virtual std::int64_t unix_seconds() const = 0;  // wall time
  virtual double unix_seconds_f() const = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t unix_seconds() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  }
  double unix_seconds_f() const override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
};

// The process's real clock.
const Clock& system_clock();

// A clock for tests: starts at the given times and moves only when told.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unix_start = 1'700'000'000) : unix_ns_(unix_start * 1'000'000'000LL) {}
  Instant now() const override { return Instant(std::chrono::nanoseconds(mono_ns_.load())); }
  std::int64_t unix_seconds() const override { return unix_ns_.load() / 1'000'000'000LL; }
  double unix_seconds_f() const override { return double(unix_ns_.load()) / 1e9; }
  void advance(std::chrono::nanoseconds d) {
    mono_ns_ += d.count();
    unix_ns_ += d.count();
  }
  void set_unix_seconds(std::int64_t s) { unix_ns_ = s * 1'000'000'000LL; }

 private:
  std::atomic<std::int64_t> mono_ns_{1'000'000'000LL};
  std::atomic<std::int64_t> unix_ns_;
};

// Seconds as f64 between two instants.
inline double seconds_between(Instant a, Instant b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace base
