#pragma once
// A release server for tests, on 127.0.0.1 only. It serves the manifest at
// the backend's release path and any archive put into it, with a switch for
// every failure the updater must survive: error statuses with and without a
// JSON body, oversized, cut-off, short, longer and slow bodies.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace qmtest {

enum class BodyMode {
  Normal,
  Truncated,  // announces the whole length, sends half, then drops the connection
  Short,      // sends (and announces) one byte less than the file
  Long,       // sends (and announces) one byte more than the file
  Chunked,    // no length announced; the body ends one byte early
  Slow,       // waits `slow_delay` before each 4 KiB piece
};

struct Switches {
  int manifest_status = 200;
  std::string manifest_body;
  std::string manifest_type = "application/json";
  int archive_status = 200;
  BodyMode archive_mode = BodyMode::Normal;
  std::chrono::milliseconds slow_delay{0};
  std::chrono::milliseconds manifest_delay{0};
};

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  // base_url + the release folder + name
  std::string release_url(const std::string& name) const;

  void set(const Switches& s);
  Switches switches() const;
  // Serves `data` at the release folder + `name` (e.g. "v0.3.0/app.zip").
  void put_file(const std::string& name, std::string data);

  std::string last_user_agent() const {
    std::lock_guard lock(mu_);
    return user_agent_;
  }
  int manifest_hits() const { return manifest_hits_; }
  int archive_hits() const { return archive_hits_; }

 private:
  mutable std::mutex mu_;
  Switches sw_;
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::string user_agent_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> manifest_hits_{0}, archive_hits_{0};
};

}  // namespace qmtest
