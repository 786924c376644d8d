#pragma once
// Keys for the protocol tests: every byte the same, easy to tell apart.
#include <cstdint>

#include "net/message.hpp"

namespace net_test {

inline net::Key key_filled(std::uint8_t v) {
  net::Key k;
  k.fill(v);
  return k;
}

}  // namespace net_test
