#pragma once
// Error values of the peer protocol. The kinds tell the joining side what to
// do next: invalid data (any failure of the secure channel), unsupported (a
// peer of another version), denied (a refused join), unavailable (the other
// side went away: reset, aborted or ended mid-read) are the ones it switches
// on; everything else is transient or a protocol violation (kind other).
#include <string>

#include "base/error.hpp"

namespace net {

inline base::Error invalid_data(std::string text) { return {base::ErrorKind::Invalid, std::move(text)}; }
inline base::Error unsupported(std::string text) { return {base::ErrorKind::Unsupported, std::move(text)}; }
inline base::Error denied(std::string text) { return {base::ErrorKind::Denied, std::move(text)}; }
inline base::Error aborted(std::string text) { return {base::ErrorKind::Unavailable, std::move(text)}; }
inline base::Error other(std::string text) { return {base::ErrorKind::Other, std::move(text)}; }

// The end of a stream in the middle of a read.
inline base::Error unexpected_eof() { return aborted("unexpected end of stream"); }

// A system error number as an error value: time-outs of socket options become
// kind timed out; reset, aborted and broken connections kind unavailable; the
// rest kind I/O. The text is the system's description.
base::Error sys_error(int err);

}  // namespace net
