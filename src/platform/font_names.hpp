#pragma once
// The family names the system's font configuration resolves the generic
// families to, for labels such as "System (DejaVu Sans)".
#include <string>
#include <string_view>

namespace platform::fonts {

// The family fontconfig picks for a generic family ("sans-serif",
// "monospace"); empty when it picks none. Reads the font configuration once
// per process (cheap after the first call).
std::string resolved_family(std::string_view generic);

// "System (Family)", or "System" when the family is unknown.
std::string system_label(std::string_view family);

}  // namespace platform::fonts
