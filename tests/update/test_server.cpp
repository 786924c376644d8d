/*
 * Runs an httplib server on a background thread and answers GET requests for a manifest and for
 * archives stored in memory. Each handler copies the switches once, so a later set() affects the
 * next request and not the one in progress. Handlers run on httplib's threads while the test calls
 * the setters, so mu_ guards the switches, the files and the user agent, and the hit counters are
 * atomic. The constructor registers the routes, binds the port and then starts listening.
 */
#include "update/test_server.hpp"

#include <httplib.h>

#include <algorithm>

#include "platform/update_check.hpp"

namespace qmtest {

namespace {
constexpr std::size_t kPiece = 4096;
}

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()) {
  const std::string prefix(platform::update::kReleasePath);
  // This route must come before the archive route: httplib tries handlers in the order of
  // registration, and the archive pattern would match the manifest's path too.
  server_->Get(prefix + std::string(platform::update::kManifestName), [this](const httplib::Request& req,
                                                                              httplib::Response& res) {
    ++manifest_hits_;
    {
      std::lock_guard lock(mu_);
      user_agent_ = req.get_header_value("User-Agent");
    }
    // switches() locks mu_ itself, so the block above must have released it. The delay then runs
    // without the lock.
    Switches s = switches();
    if (s.manifest_delay.count() > 0) std::this_thread::sleep_for(s.manifest_delay);
    res.status = s.manifest_status;
    res.set_content(s.manifest_body, s.manifest_type.c_str());
  });
  server_->Get(prefix + R"((.+))", [this, prefix](const httplib::Request& req, httplib::Response& res) {
    // Counts the request before the lookup, so a 404 is a hit too.
    ++archive_hits_;
    Switches s = switches();
    std::shared_ptr<const std::string> file;
    {
      std::lock_guard lock(mu_);
      auto it = files_.find(req.matches[1].str());
      // Sharing ownership keeps these bytes alive if put_file replaces the entry meanwhile.
      if (it != files_.end()) file = it->second;
    }
    if (!file) {
      res.status = 404;
      res.set_content(R"({"statusCode":"404","error":"not_found"})", "application/json");
      return;
    }
    res.status = s.archive_status;
    if (s.archive_status < 200 || s.archive_status > 299) {
      res.set_content("{}", "application/json");
      return;
    }
    // A private copy, since some modes change its length. The provider lambdas share it because
    // they run after this handler has returned.
    auto body = std::make_shared<std::string>(*file);
    std::size_t announced = body->size();
    switch (s.archive_mode) {
      case BodyMode::Short: body->pop_back(); announced = body->size(); break;
      case BodyMode::Long: body->push_back('x'); announced = body->size(); break;
      default: break;
    }
    if (s.archive_mode == BodyMode::Chunked) {
      body->pop_back();
      res.set_chunked_content_provider("application/zip", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        std::size_t n = std::min(kPiece, body->size() - offset);
        return sink.write(body->data() + offset, n);
      });
      return;
    }
    BodyMode mode = s.archive_mode;
    auto delay = s.slow_delay;
    res.set_content_provider(announced, "application/zip",
                             [body, mode, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Returning false aborts the transfer. Of a 10000-byte file, pieces
                               // of 4096 and 904 bytes go out, then offset 5000 stops here with
                               // 10000 announced.
                               if (mode == BodyMode::Truncated && offset >= body->size() / 2) return false;
                               if (mode == BodyMode::Slow) std::this_thread::sleep_for(delay);
                               std::size_t n = std::min({kPiece, length, body->size() - offset});
                               // The check above keeps offset below the half, so this subtraction
                               // can't wrap.
                               if (mode == BodyMode::Truncated) n = std::min(n, body->size() / 2 - offset);
                               return sink.write(body->data() + offset, n);
                             });
  });
  // Binding before the thread starts makes port_ known to base_url() once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits about one second at most for the listening thread to come up.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TestServer::~TestServer() {
  // stop() makes listen_after_bind() return, which lets the join finish. The join must precede the
  // members' destruction because the handlers use `this`.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TestServer::release_url(const std::string& name) const {
  return base_url() + std::string(platform::update::kReleasePath) + name;
}

void TestServer::set(const Switches& s) {
  std::lock_guard lock(mu_);
  sw_ = s;
}

Switches TestServer::switches() const {
  std::lock_guard lock(mu_);
  return sw_;
}

void TestServer::put_file(const std::string& name, std::string data) {
  std::lock_guard lock(mu_);
  files_[name] = std::make_shared<const std::string>(std::move(data));
}

}  // namespace qmtest
