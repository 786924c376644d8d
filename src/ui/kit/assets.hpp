#pragma once
// Fonts and icon sources compiled into the program as read-only data:
// nothing here is read from disk at run time.
#include <cstdint>
#include <span>
#include <string_view>

namespace ui::assets {

enum class FontFile : std::uint8_t { GeistRegular, GeistMedium, GeistSemiBold, GeistMonoRegular, GeistMonoSemiBold };
inline constexpr int FONT_FILE_COUNT = 5;

std::span<const std::uint8_t> font_file(FontFile f);
// The SVG text of icon number i (0..50, in ui::icons::Icon order), as shipped.
std::string_view icon_svg(int i);

}  // namespace ui::assets
