// The client's side of the HTTP engine plug-in.
#include "platform/http.hpp"

#include <cctype>

#include "base/plugin.hpp"
#include "platform/plugins/http_api.hpp"

namespace platform::http {
namespace {

// Opened once per process, by whichever thread asks first.
const engine::Api* api() {
  // Whatever the first attempt gives is kept, null included, so a library that failed to open
  // isn't tried again and later requests fail at once.
  static const engine::Api* const loaded =
      base::plugin::table<engine::Api>("libquillmesh-http.so", engine::kApiSymbol, engine::kApiVersion);
  return loaded;
}

Failure unavailable() { return {FailKind::Other, "the HTTP library couldn't be loaded"}; }

void* share_of(const Request& request) { return request.connections ? request.connections->handle() : nullptr; }

}  // namespace

ConnectionCache::ConnectionCache() = default;

// A non-null share_ can only have come from a loaded table, so api() needs no check here.
ConnectionCache::~ConnectionCache() {
  if (share_) api()->share_close(share_);
}

void* ConnectionCache::handle() const {
  // Threads that make their first request together wait for one share_open. If it gives null,
  // share_ stays null for this cache's life and its requests go without a shared cache.
  std::call_once(made_, [this] {
    if (const engine::Api* a = api()) share_ = a->share_open();
  });
  return share_;
}

std::optional<std::string> Response::header(std::string_view lower_name) const {
  for (const auto& h : headers)
    if (h.name == lower_name) return h.value;
  return std::nullopt;
}

bool url_allowed(std::string_view url) {
  const engine::Api* a = api();
  // Without the plug-in every URL is refused.
  return a && a->url_allowed(url);
}

std::expected<Response, Failure> perform(const Request& request, const std::atomic<bool>* cancel) {
  const engine::Api* a = api();
  if (!a) return std::unexpected(unavailable());
  return a->perform(request, share_of(request), cancel);
}

std::expected<Response, Failure> download(const Request& request, const std::filesystem::path& dest,
                                          Progress* progress, const std::atomic<bool>* cancel) {
  const engine::Api* a = api();
  if (!a) return std::unexpected(unavailable());
  return a->download(request, share_of(request), dest, progress, cancel);
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Taking bytes as unsigned keeps those from 0x80 up valid for isalnum and as indexes into kHex.
  // A space (0x20) becomes "%20", and the two bytes C3 A9 become "%C3%A9".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace platform::http
