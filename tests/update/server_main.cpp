// The test release server as a program, for the demonstration:
//   update_test_server --version 0.3.0 --archive release.zip --port-file FILE
//                      [--manifest-status N] [--mode normal|truncated|short|long|chunked|slow]
// Serves latest.json (naming the archive with its size and SHA-256) and the
// archive on 127.0.0.1 until it receives SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/file.hpp"
#include "update/fake_bundle.hpp"
#include "update/test_server.hpp"

namespace {
// Reads option pairs, loads the archive and offers it with a matching manifest through a
// TestServer, then idles until a signal sets this flag. The server must exist before the manifest
// is built, because the archive URL comes from it. The address is announced only after the
// switches are set, so a client that waits for it finds the release in place.
volatile sig_atomic_t g_stop = 0;
// Only stores the flag, which is all a handler can do without calling functions that aren't
// async-signal-safe. The main loop notices it within about 50 ms.
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string version = "0.3.0", archive, port_file, mode = "normal";
  int manifest_status = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--version") version = v;
    else if (k == "--archive") archive = v;
    else if (k == "--port-file") port_file = v;
    else if (k == "--manifest-status") manifest_status = std::stoi(v);
    else if (k == "--mode") mode = v;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  auto data = base::read_file(archive, 1u << 30);
  if (!data) {
    std::fprintf(stderr, "can't read the archive %s\n", archive.c_str());
    return 1;
  }
  qmtest::TestServer server;
  std::string name = "v" + version + "/Quillmesh-" + version + ".zip";
  server.put_file(name, *data);
  qmtest::Switches s;
  s.manifest_status = manifest_status;
  // Size and hash come from the bytes just loaded, so the manifest describes the whole file even
  // when the mode makes the server send something else.
  s.manifest_body = nlohmann::json{{"version", version},
                                   {"notes", "## What's new\n- The demonstration release"},
                                   {"zip",
                                    {{"url", server.release_url(name)},
                                     {"size", data->size()},
                                     {"sha256", qmtest::sha256_hex(*data)}}}}
                        .dump(2);
  if (mode == "truncated") s.archive_mode = qmtest::BodyMode::Truncated;
  else if (mode == "short") s.archive_mode = qmtest::BodyMode::Short;
  else if (mode == "long") s.archive_mode = qmtest::BodyMode::Long;
  else if (mode == "chunked") s.archive_mode = qmtest::BodyMode::Chunked;
  else if (mode == "slow") {
    s.archive_mode = qmtest::BodyMode::Slow;
    s.slow_delay = std::chrono::milliseconds(20);
  }
  server.set(s);
  ::signal(SIGINT, on_signal);
  ::signal(SIGTERM, on_signal);
  std::printf("serving %s on %s\n", name.c_str(), server.base_url().c_str());
  // Stdout is buffered when it goes to a pipe or file, and without the flush the line could stay
  // unseen while the loop runs.
  std::fflush(stdout);
  if (!port_file.empty()) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // rename. A script polling for port_file never reads half an address.
    std::ofstream(port_file + ".tmp") << server.base_url() << "\n";
    std::rename((port_file + ".tmp").c_str(), port_file.c_str());
  }
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("manifest requests %d, archive requests %d\n", server.manifest_hits(), server.archive_hits());
  return 0;
}
