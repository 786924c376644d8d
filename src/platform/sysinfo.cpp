/*
 * Works out this computer's name, system version and processor architecture. Each answer goes
 * through a chain of sources that ends in fixed text, so none of the three comes back empty. The
 * name and version come first from KEY=VALUE files, whose parser reports a missing key as an empty
 * string, the cue to try the next source.
 */
#include "platform/sysinfo.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>

#include "base/file.hpp"

namespace platform::sysinfo {
namespace {

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// A file that can't be read and a key that isn't there look the same to the caller: both give an
// empty string.
std::string file_value(const char* path, std::string_view key) {
  auto text = base::read_file(path, 64 * 1024);
  if (!text) return {};
  return env_file_value(*text, key);
}

}  // namespace

std::string env_file_value(std::string_view text, std::string_view key) {
  std::string found;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::string l = trim(line);
    if (l.empty() || l[0] == '#') continue;
    auto eq = l.find('=');
    // The key must match exactly up to the first '=', so "NAME =x" doesn't answer for "NAME".
    if (eq == std::string::npos || std::string_view(l).substr(0, eq) != key) continue;
    std::string_view raw = std::string_view(l).substr(eq + 1);
    std::string value;
    char quote = 0;
    // Quotes may open and close anywhere in the value: "a b"c gives a bc. A backslash stays
    // literal inside single quotes and as the last character; elsewhere it yields the character
    // after it.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
        value += raw[++i];
      } else {
        value += c;
      }
    }
    found = value;  // a later line wins, as in a shell
  }
  return found;
}

std::string machine_name() {
  // Trimmed again because blanks inside the quotes survive parsing; a name of blanks alone then
  // counts as unset.
  std::string pretty = trim(file_value("/etc/machine-info", "PRETTY_HOSTNAME"));
  if (!pretty.empty()) return pretty;
  char host[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so a cut-off name is still terminated.
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
  return "Linux computer";
}

std::string os_version() {
  std::string pretty = trim(file_value("/etc/os-release", "PRETTY_NAME"));
  if (pretty.empty()) pretty = trim(file_value("/usr/lib/os-release", "PRETTY_NAME"));
  if (!pretty.empty()) return pretty;
  struct utsname u {};
  if (uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
  return "Linux";
}

std::string arch() {
  struct utsname u {};
  if (uname(&u) == 0 && u.machine[0] != '\0') return u.machine;
  return "unknown";
}

}  // namespace platform::sysinfo
