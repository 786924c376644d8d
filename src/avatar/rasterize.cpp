#include "avatar/rasterize.hpp"

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <memory>

namespace avatar {
namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// The document's width and height in pixels: its own width and height when
// they are absolute, else its view box, else 100 x 100.
std::pair<double, double> document_size(RsvgHandle* handle) {
  double w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) return {w, h};
  gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle vb;
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
  if (has_vb && vb.width > 0 && vb.height > 0) return {vb.width, vb.height};
  return {100, 100};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> rasterize(std::string_view svg, std::uint32_t size) {
  const std::uint32_t n = std::clamp<std::uint32_t>(size, 1, kMaxRasterSize);
  if (svg.empty()) return std::nullopt;

  std::unique_ptr<GInputStream, GObjectUnref> stream(
      g_memory_input_stream_new_from_data(svg.data(), static_cast<gssize>(svg.size()), nullptr));
  GError* raw_error = nullptr;
  // The documents are our own renderer's output: no limit on their size.
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &raw_error));
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!handle) return std::nullopt;

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(n), static_cast<int>(n)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  {
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    const auto [w, h] = document_size(handle.get());
    const double scale = n / std::max(w, 1.0);
    cairo_scale(cr.get(), scale, scale);
    const RsvgRectangle viewport{0, 0, w, h};
    raw_error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw_error);
    error.reset(raw_error);
    if (!drawn) return std::nullopt;
  }
  cairo_surface_flush(surface.get());

  // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4);
  std::uint8_t* dst = out.data();
  for (std::uint32_t y = 0; y < n; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::uint32_t x = 0; x < n; ++x) {
      const std::uint32_t v = row[x];
      *dst++ = static_cast<std::uint8_t>(v >> 16);
      *dst++ = static_cast<std::uint8_t>(v >> 8);
      *dst++ = static_cast<std::uint8_t>(v);
      *dst++ = static_cast<std::uint8_t>(v >> 24);
    }
  }
  return out;
}

}  // namespace avatar
