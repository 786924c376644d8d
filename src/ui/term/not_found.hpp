#pragma once
// A terminal card whose program could not be found. Its shell stays open
// after printing "command not found", so the card would look idle; it is
// shown as an error of its own instead.
#include <cstdint>
#include <string_view>

#include "doc/lib.hpp"

namespace ui::terminal {

// The exit code shells use for a command they could not find.
inline constexpr std::int32_t kNotFoundCode = 127;
inline constexpr std::string_view kNotFoundWord = "Not found";

inline bool command_not_found(const doc::Status& s) {
  return s.variant == doc::Status::Exited && s.code == kNotFoundCode;
}

}  // namespace ui::terminal
