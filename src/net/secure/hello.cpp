/*
 * Exchanges a fixed 7-byte hello over the bare socket and turns a mismatch into an error. The
 * client writes first and the host reads first, so neither waits on the other. prologue() repeats
 * both hellos for the handshake to hash.
 */
#include "net/secure/hello.hpp"

#include <algorithm>
#include <cstring>

#include "net/error.hpp"
#include "net/io.hpp"

namespace net::secure {

Prologue prologue() {
  Prologue p;
  std::copy(HELLO.begin(), HELLO.end(), p.begin());
  std::copy(HELLO.begin(), HELLO.end(), p.begin() + HELLO.size());
  return p;
}

std::string hosted_by(const Hello& theirs) {
  const char* who;
  if (std::memcmp(theirs.data(), "QMESH", 5) != 0) {
    who = "something that isn't a quillmesh canvas";
  } else {
    // Low byte first: bytes 5, 0 give 5, which is older than 6, while 0, 1 give 256, which is
    // newer. An equal version doesn't get here from client_hello, which calls this only when the
    // hellos differ.
    unsigned version = theirs[5] | unsigned(theirs[6]) << 8;
    who = version < PROTOCOL_VERSION ? "an older version of quillmesh. Ask the host to update"
                                     : "a newer version of quillmesh. Update to join";
  }
  return std::string("This canvas is hosted by ") + who + ".";
}

base::Status client_hello(int sock) {
  QM_TRY(write_all(sock, HELLO));
  Hello theirs;
  QM_TRY(read_exact(sock, theirs));
  if (theirs != HELLO) return std::unexpected(unsupported(hosted_by(theirs)));
  return {};
}

base::Status host_hello(int sock) {
  Hello theirs;
  QM_TRY(read_exact(sock, theirs));
  QM_TRY(write_all(sock, HELLO));
  if (theirs != HELLO) return std::unexpected(unsupported("protocol mismatch"));
  return {};
}

}  // namespace net::secure
