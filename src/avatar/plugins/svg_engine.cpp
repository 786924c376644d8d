// The SVG rasteriser plug-in: librsvg drawing into a cairo image surface.
#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "avatar/plugins/svg_api.h"

namespace {

// The deleters run for non-null pointers alone, since unique_ptr skips them on null, so an error
// that was never set needs no check before it is wrapped.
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
  // The size is used only when both sides are above zero; a percentage width or a width of 0 falls
  // through to the view box.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) return {w, h};
  gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle vb;
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
  if (has_vb && vb.width > 0 && vb.height > 0) return {vb.width, vb.height};
  return {100, 100};
}

// Parses the text and returns null when that fails; the error's details are freed here, so a
// caller learns only that it failed.
std::unique_ptr<RsvgHandle, GObjectUnref> read(const char* svg, size_t len, uint32_t placement) {
  GError* raw_error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle;
  if (placement == QM_SVG_SCALE_TO_WIDTH) {
    // The stream borrows the caller's bytes, as no destroy function is given. That holds because
    // the synchronous constructor has finished reading before the stream goes out of scope.
    std::unique_ptr<GInputStream, GObjectUnref> stream(
        g_memory_input_stream_new_from_data(svg, static_cast<gssize>(len), nullptr));
    // The unlimited flag is the reason for the stream: rsvg_handle_new_from_data accepts no flags.
    handle.reset(rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr,
                                                  &raw_error));
  } else {
    handle.reset(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), len, &raw_error));
  }
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  return handle;
}

int render(const char* svg, size_t len, uint32_t edge, uint32_t placement, uint32_t* argb) {
  if (!svg || len == 0 || edge == 0 || !argb) return 0;
  auto handle = read(svg, len, placement);
  if (!handle) return 0;
  const int n = static_cast<int>(edge);
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n));
  // cairo reports a failed creation through the surface's status and not by a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return 0;
  {
    // The inner scope destroys the context before the pixels are read.
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    RsvgRectangle viewport{0, 0, double(edge), double(edge)};
    if (placement == QM_SVG_SCALE_TO_WIDTH) {
      const auto [w, h] = document_size(handle.get());
      // A 100 wide document with edge 256 gets the scale 2.56. The divisor is at least 1, so a
      // width below one pixel does not blow the scale up; height beyond the square is cut off.
      const double scale = edge / std::max(w, 1.0);
      cairo_scale(cr.get(), scale, scale);
      // The viewport is in document units here, because the context is already scaled.
      viewport = {0, 0, w, h};
    }
    GError* raw_error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw_error);
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (!drawn) return 0;
  }
  // Pending drawing must reach the pixel memory before it is read directly.
  cairo_surface_flush(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return 0;
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  // Rows are copied one at a time because cairo's stride may be longer than edge * 4 bytes, while
  // the target has no padding.
  for (int y = 0; y < n; ++y)
    std::memcpy(argb + static_cast<std::size_t>(y) * edge, data + static_cast<std::ptrdiff_t>(y) * stride,
                static_cast<std::size_t>(edge) * 4);
  return 1;
}

// Static storage, so the pointer handed out stays valid for as long as the library is loaded.
const QmSvgApi kApi = {QM_SVG_API_VERSION, render};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QmSvgApi* qm_svg_api(void) { return &kApi; }
