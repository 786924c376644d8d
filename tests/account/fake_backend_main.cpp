// The stand-in backend as a program: prints its base URL on the first line
// of standard output, then serves on 127.0.0.1 until it is terminated.
//   qm_fake_backend [KEY]      (KEY defaults to "test-publishable-key")
// Point the application or account_check at it with
//   QUILLMESH_BACKEND_URL=<printed URL> QUILLMESH_BACKEND_KEY=<KEY>
#include <csignal>
#include <cstdio>

#include "account/fake_backend.hpp"

int main(int argc, char** argv) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask
  fake::Backend backend(argc > 1 ? argv[1] : "test-publishable-key");
  std::printf("%s\n", backend.url().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
