// avatar.json as the window reads it: whatever the bytes, the reader must not
// crash, and what it read must come back the same after a write.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/account/avatar_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto file = ui::accounts::read_avatar_file(text);
  const auto back = ui::accounts::read_avatar_file(ui::accounts::avatar_file_text(file.style, file.unsent));
  if (back.style != file.style || back.unsent != file.unsent) std::abort();
  return 0;
}
