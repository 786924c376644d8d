#pragma once
// The HTTP engine as a plug-in: a shared library holding libcurl, opened at
// the first request, so that curl and its TLS and compression libraries are
// not loaded before the first frame. The plug-in is built from this tree by
// the same compiler as the program and opened only by it, so the table
// passes the client's own C++ types.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/http.hpp"

namespace platform::http::engine {

struct Api {
  std::uint32_t version;  // kApiVersion
  // A shared connection cache (null when none could be made) and its end.
  void* (*share_open)();
  void (*share_close)(void* share);
  bool (*url_allowed)(std::string_view url);
  // `share` is the request's connection cache (ConnectionCache::handle), or
  // null; the plug-in calls nothing of the program's.
  std::expected<Response, Failure> (*perform)(const Request& request, void* share, const std::atomic<bool>* cancel);
  std::expected<Response, Failure> (*download)(const Request& request, void* share, const std::filesystem::path& dest,
                                               Progress* progress, const std::atomic<bool>* cancel);
};

inline constexpr std::uint32_t kApiVersion = 2;
inline constexpr const char* kApiSymbol = "qm_http_api";

}  // namespace platform::http::engine

// Exported by the plug-in.
extern "C" const platform::http::engine::Api* qm_http_api();
