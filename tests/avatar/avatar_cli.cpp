// avatar-cli: prints what the avatar module makes of an identifier, so that
// outputs can be compared across computers and looked at.
//
//   avatar-cli params ID [--style JSON]
//   avatar-cli svg ID [--style JSON] [--layer all|background|floor|body|eyes] [--size N] [--title T]
//   avatar-cli png ID OUT.png [--style JSON] [--layer L] [--size N]
//   avatar-cli grid OUT.png [--size N]      a sheet of 24 different identifiers
#include <cairo.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avatar/rasterize.hpp"
#include "avatar/registry.hpp"
#include "avatar/render.hpp"
#include "avatar/resolve.hpp"
#include "avatar/style.hpp"

namespace {

// Returns 2 for a wrong command line, which scripts can tell from 1, the code for work that
// failed.
int usage() {
  std::fputs(
      "usage:\n"
      "  avatar-cli params ID [--style JSON]\n"
      "  avatar-cli svg ID [--style JSON] [--layer all|background|floor|body|eyes] [--size N] [--title T]\n"
      "  avatar-cli png ID OUT.png [--style JSON] [--layer L] [--size N]\n"
      "  avatar-cli grid OUT.png [--size N]\n",
      stderr);
  return 2;
}

// Flags are stored without their dashes, and a repeated flag keeps its last value. "svg Ana --size
// 64" gives the positionals svg and Ana and the flag size = 64.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> flags;
};

std::optional<Args> parse_args(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    if (s.starts_with("--")) {
      // A flag takes the next argument as its value, whatever that looks like, so a flag at the
      // very end is an error and leads to the usage text.
      if (i + 1 >= argc) return std::nullopt;
      a.flags[s.substr(2)] = argv[++i];
    } else {
      a.positional.push_back(std::move(s));
    }
  }
  return a;
}

std::optional<avatar::Avatar> avatar_for(const std::string& id, const Args& args) {
  auto it = args.flags.find("style");
  // Without a style the identifier alone decides the result, and the registry is not asked.
  if (it == args.flags.end()) return avatar::resolve(id);
  auto parsed = avatar::style::parse_avatar_json(it->second);
  if (!parsed) {
    std::fprintf(stderr, "avatar-cli: style rejected: %s\n", parsed.error().message.c_str());
    return std::nullopt;
  }
  // There are two ways to end up without a style here: the JSON parsed but held none, or cleaning
  // left none. Both pass a null pointer below, while a parse error has already returned.
  std::optional<avatar::style::Style> clean = *parsed ? (*parsed)->sanitized() : std::nullopt;
  return avatar::registry::resolved(id, clean ? &*clean : nullptr);
}

// The ordered JSON type keeps the keys in the order of these assignments. With the default type
// they would be sorted by name, so moving a line changes the output that gets compared between
// computers.
nlohmann::ordered_json params_json(const avatar::Avatar& a) {
  using avatar::serial_name;
  nlohmann::ordered_json j;
  j["id"] = a.id;
  j["shape"] = serial_name(a.shape);
  j["points"] = a.points;
  j["color"] = a.color;
  j["background"] = a.background;
  j["material"] = serial_name(a.material);
  j["material_angle"] = a.material_angle;
  j["material_grain"] = a.material_grain;
  j["eyes"] = serial_name(a.eyes);
  j["eyes_gap"] = a.eyes_gap;
  j["eyes_offset"] = a.eyes_offset;
  j["motion"] = serial_name(a.motion);
  j["motion_duration"] = a.motion_duration;
  j["motion_amplitude"] = a.motion_amplitude;
  j["motion_rotation"] = a.motion_rotation;
  j["motion_squash"] = a.motion_squash;
  j["motion_skew"] = a.motion_skew;
  j["motion_easing"] = a.motion_easing;
  j["motion_reverse"] = a.motion_reverse;
  j["motion_phase"] = a.motion_phase;
  j["drift_duration"] = a.drift_duration;
  j["drift_rotation"] = a.drift_rotation;
  j["drift_shift"] = a.drift_shift;
  j["drift_phase"] = a.drift_phase;
  j["blink_interval"] = a.blink_interval;
  j["blink_double"] = a.blink_double;
  j["blink_phase"] = a.blink_phase;
  // The gaze mode is written as its number, unlike the other enums here, which go through
  // serial_name.
  j["gaze"] = static_cast<int>(a.gaze);
  j["gaze_interval"] = a.gaze_interval;
  j["gaze_reach"] = a.gaze_reach;
  j["gaze_phase"] = a.gaze_phase;
  return j;
}

std::optional<avatar::Layer> layer_of(const Args& args) {
  auto it = args.flags.find("layer");
  if (it == args.flags.end()) return avatar::Layer::All;
  // Comparing with the serial name of each enum value means that a new layer is accepted without a
  // change here, though the usage text must be updated by hand.
  for (avatar::Layer l : avatar::all<avatar::Layer>())
    if (avatar::serial_name(l) == it->second) return l;
  std::fprintf(stderr, "avatar-cli: unknown layer %s\n", it->second.c_str());
  return std::nullopt;
}

unsigned size_of(const Args& args, unsigned fallback) {
  auto it = args.flags.find("size");
  if (it == args.flags.end()) return fallback;
  // Digits are read up to the first other character, so "64px" gives 64 and text without a leading
  // number gives 0.
  return static_cast<unsigned>(std::strtoul(it->second.c_str(), nullptr, 10));
}

// Lets unique_ptr release cairo objects through cairo's own functions, so early returns leave
// nothing behind.
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// A cairo surface holding premultiplied RGBA bytes of an n x n bitmap.
Surface surface_of(const std::vector<std::uint8_t>& rgba, unsigned n) {
  // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards, or
  // it may work from stale contents.
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(n), static_cast<int>(n)));
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (unsigned y = 0; y < n; ++y) {
    // Rows are located by cairo's stride, which is in bytes and may be larger than n * 4.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (unsigned x = 0; x < n; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * n + x) * 4];
      // ARGB32 is one 32-bit word in native byte order with alpha on top, so the word is built by
      // shifts instead of copying bytes. The bytes 10 20 30 ff (hex) become 0xff102030. Both sides
      // are premultiplied, so the channels need no scaling.
      row[x] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// The path goes to standard output on success, and the complaint to standard error, so a script
// can read the output as the name of the written file.
bool write_png(cairo_surface_t* s, const std::string& path) {
  if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "avatar-cli: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

int grid(const std::string& out, unsigned cell) {
  static const char* const kIds[] = {
      "Ana",         "Bruno",       "Chen Wei",    "Dana",          "Élodie",     "Farid",
      "Grace",       "Hiroshi",     "Ingrid",      "José",          "Kwame",      "Lena",
      "Mateo",       "Nadia",       "Olaf",        "Priya",         "Quinn",      "Rosa",
      "Søren",       "Tomás",       "Ursula",      "alice@example.com", "6f1c2b9e", "Ωμέγα"};
  // Six columns by four rows must match the 24 identifiers above. With a cell of 160 the sheet is
  // 960 wide and 4 * (160 + 34) = 776 high.
  constexpr unsigned kCols = 6, kRows = 4, kLabel = 34;
  Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kCols * cell),
                                           static_cast<int>(kRows * (cell + kLabel))));
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(sheet.get()));
  cairo_set_source_rgb(cr.get(), 0.09, 0.09, 0.11);
  cairo_paint(cr.get());
  cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (unsigned i = 0; i < std::size(kIds); ++i) {
    const avatar::Avatar a = avatar::resolve(kIds[i]);
    auto pixels = avatar::rasterize(avatar::render(a), cell);
    if (!pixels) {
      std::fprintf(stderr, "avatar-cli: %s did not rasterise\n", kIds[i]);
      return 1;
    }
    // The sheet fills row by row: with a cell of 160, index 7 is column 1 of row 1, at x = 160 and
    // y = 194.
    const double x = (i % kCols) * cell, y = (i / kCols) * (cell + kLabel);
    Surface tile = surface_of(*pixels, cell);
    // The offset places the tile's top left corner at (x, y). Outside the tile the source is
    // transparent, so painting the whole sheet leaves the other tiles as they were.
    cairo_set_source_surface(cr.get(), tile.get(), x, y);
    cairo_paint(cr.get());
    const std::string lines[] = {kIds[i], std::string(avatar::serial_name(a.shape)) + " · " +
                                              std::string(avatar::serial_name(a.material)) + " · " +
                                              std::string(avatar::serial_name(a.motion))};
    for (int l = 0; l < 2; ++l) {
      cairo_set_font_size(cr.get(), l == 0 ? 13 : 10);
      cairo_text_extents_t ext;
      cairo_text_extents(cr.get(), lines[l].c_str(), &ext);
      cairo_set_source_rgb(cr.get(), l == 0 ? 0.9 : 0.6, l == 0 ? 0.9 : 0.6, l == 0 ? 0.92 : 0.65);
      cairo_move_to(cr.get(), x + (cell - ext.x_advance) / 2, y + cell + (l == 0 ? 14 : 28));
      cairo_show_text(cr.get(), lines[l].c_str());
    }
  }
  cairo_surface_flush(sheet.get());
  return write_png(sheet.get(), out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = parse_args(argc, argv);
  if (!args || args->positional.empty()) return usage();
  const std::string& cmd = args->positional[0];
  const auto& pos = args->positional;

  // Handled before the identifier is looked up, because the second positional of this command is
  // the output path.
  if (cmd == "grid") {
    if (pos.size() != 2) return usage();
    return grid(pos[1], size_of(*args, 160));
  }
  if (pos.size() < 2) return usage();
  auto a = avatar_for(pos[1], *args);
  // The reason has already been printed by avatar_for.
  if (!a) return 1;
  if (cmd == "params") {
    std::printf("%s\n", params_json(*a).dump(2).c_str());
    return 0;
  }
  // Read after params has returned, so that command ignores the layer flag.
  auto layer = layer_of(*args);
  if (!layer) return 2;
  if (cmd == "svg") {
    avatar::RenderOptions o;
    o.layer = *layer;
    // The size stays unset without the flag, and it may be fractional here because SVG output is
    // not tied to whole pixels.
    if (args->flags.contains("size")) o.size = std::strtod(args->flags["size"].c_str(), nullptr);
    if (args->flags.contains("title")) o.title = args->flags["title"];
    std::printf("%s\n", avatar::render(*a, o).c_str());
    return 0;
  }
  if (cmd == "png") {
    if (pos.size() != 3) return usage();
    // The cap limits the bitmap, whose memory grows with the square of n.
    const unsigned n = std::min(size_of(*args, 256), avatar::kMaxRasterSize);
    auto pixels = avatar::rasterize(avatar::render(*a, {.size = std::nullopt, .title = std::nullopt, .layer = *layer}), n);
    if (!pixels) return 1;
    // A size of 0 still needs a surface of one pixel, so the side is raised to 1 here.
    Surface s = surface_of(*pixels, std::max(n, 1u));
    return write_png(s.get(), pos[2]) ? 0 : 1;
  }
  return usage();
}
