#pragma once
// Errors are values: a kind that tells the caller what to do next and a
// finished sentence for the person using the program. The sentence never
// holds a secret (token, key, code).
#include <expected>
#include <string>
#include <utility>

namespace base {

enum class ErrorKind {
  Other,        // not worth retrying as is
  Io,           // the file system or a socket failed; a later retry may work
  NotFound,     // what was asked for does not exist
  Invalid,      // the input is malformed; fix it before retrying
  Unavailable,  // a service is not there right now; retry later
  Denied,       // not allowed; retrying will not help
  Cancelled,    // the user or a stop request ended it
  TimedOut,     // took too long
  Unsupported,  // the other side speaks another version; retrying will not help
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(ErrorKind k, std::string msg) : kind(k), message(std::move(msg)) {}

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error(kind, std::move(message)));
}

}  // namespace base

// Early return of an error from an expression yielding Result/Status.
// Usage: QM_TRY(step()); or auto v = QM_TRY_VALUE(compute());
#define QM_TRY(expr)                                            \
  do {                                                          \
    if (auto qm_try_r_ = (expr); !qm_try_r_)                    \
      return std::unexpected(std::move(qm_try_r_).error());     \
  } while (0)

#define QM_TRY_VALUE(expr)                                      \
  ({                                                            \
    auto qm_try_v_ = (expr);                                    \
    if (!qm_try_v_) return std::unexpected(std::move(qm_try_v_).error()); \
    std::move(*qm_try_v_);                                      \
  })
