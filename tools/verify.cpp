// quillmesh-verify BUNDLE IDENTIFIER VERSION RELEASE-KEY
// Exit status 0 when the bundle is signed with the release key, holds exactly
// the signed files, and carries the identifier and version; 1 otherwise,
// with the reason on standard error.
#include <cstdio>

#include "platform/update_sign.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: quillmesh-verify BUNDLE IDENTIFIER VERSION RELEASE-KEY\n");
    return 2;
  }
  auto key = platform::update::parse_public_key(argv[4]);
  if (!key) {
    std::fprintf(stderr, "quillmesh-verify: the release key is unreadable\n");
    return 1;
  }
  auto ok = platform::update::verify(argv[1], argv[2], argv[3], *key);
  if (!ok) {
    std::fprintf(stderr, "quillmesh-verify: %s\n", ok.error().message.c_str());
    return 1;
  }
  return 0;
}
