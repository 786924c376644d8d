#pragma once
// What the program tells the backend about this computer.
#include <string>
#include <string_view>

namespace platform::sysinfo {

// The name a person gave this computer: PRETTY_HOSTNAME of /etc/machine-info
// when set, else the host name; "Linux computer" when neither is known.
std::string machine_name();

// The system's name and version from /etc/os-release ("Debian GNU/Linux 12
// (bookworm)"), falling back to the kernel's name and release.
std::string os_version();

// The processor architecture as uname reports it ("x86_64", "aarch64").
std::string arch();

// One value of a KEY=VALUE file in the systemd style (os-release,
// machine-info): quotes removed and backslash escapes resolved; empty when
// the key is missing. Exposed for tests.
std::string env_file_value(std::string_view text, std::string_view key);

}  // namespace platform::sysinfo
