/*
 * Writes an avatar as SVG text. render resolves the avatar again, collects the markup of the
 * requested layer, wraps it in a root element with optional size and title, and finally swaps the
 * placeholder P for a prefix hashed from the text. The helpers append to the string they are given
 * and write P in front of each id and reference, so their output is usable only after that last
 * pass.
 */
#include "avatar/render.hpp"

#include <algorithm>
#include <cmath>

#include "avatar/color.hpp"
#include "avatar/draw.hpp"
#include "avatar/geometry.hpp"
#include "avatar/seed.hpp"
#include "avatar/unicode.hpp"

namespace avatar {
namespace {

using draw::P;

void floor_filter(std::string& out) {
  // The region reaches half a box beyond the ellipse on each side to give the blur room: 3.2 units
  // above and below a 6.4 high ellipse.
  out += "<filter id=\"";
  out += P;
  out += "b\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feGaussianBlur stdDeviation=\"3\"/></filter>";
}

void floor_ellipse(std::string& out, double floor_y, std::string_view color, std::string_view opacity) {
  out += "<ellipse class=\"zv-floor\" cx=\"50\" cy=\"";
  geometry::append_num(out, floor_y);
  out += "\" rx=\"22\" ry=\"3.2\" fill=\"";
  out += color;
  out += "\" opacity=\"";
  out += opacity;
  out += "\" filter=\"url(#";
  out += P;
  out += "b)\"/>";
}

void full_rect(std::string& out, std::string_view fill) {
  out += "<rect width=\"100\" height=\"100\" fill=\"";
  out += fill;
  out += "\"/>";
}

void body(std::string& out, const Avatar& a, const std::string& outline) {
  out += "<defs><clipPath id=\"";
  out += P;
  // Colour and material are painted over the box and cut to the outline by the clip path, so
  // neither needs to know the shape's edge.
  out += "c\"><path d=\"";
  out += outline;
  out += "\"/></clipPath></defs><g clip-path=\"url(#";
  out += P;
  out += "c)\">";
  full_rect(out, a.color);
  out += draw::material_svg(a, outline);
  out += "</g>";
}

// Control characters but tab, line feed and carriage return are dropped; the
// five XML specials become entity references; ill-formed UTF-8 becomes U+FFFD.
void escape_title(std::string& out, std::string_view title) {
  // There is no increment here because unicode::next moves pos past the character it read.
  for (std::size_t pos = 0; pos < title.size();) {
    const char32_t c = unicode::next(title, pos);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        unicode::append(out, c);
    }
  }
}

std::string base36(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Digits come out lowest first, hence the insertion at the front: 71 gives z, then 1, so "1z".
  // The do loop makes 0 yield "0" and not an empty string.
  do {
    out.insert(out.begin(), kDigits[v % 36]);
    v /= 36;
  } while (v != 0);
  return out;
}

}  // namespace

std::string render(const Avatar& avatar, const RenderOptions& options) {
  // Normalise first, so that hand-made or out-of-range avatars are clamped
  // exactly as resolve clamps user choices.
  const Avatar a = resolve(avatar.id, Options::of(avatar));

  const geometry::ShapeInfo info = geometry::shape_info(a.shape);
  const double s = info.eye_scale;
  // The offset is scaled along with the eyes, so it keeps its proportion on shapes with smaller
  // eyes.
  const double eye_y = info.eye_y + a.eyes_offset * s;
  // Takes white or the dark ink, whichever contrasts more with the body; a tie goes to the dark
  // one.
  const std::string ink =
      color::contrast("#ffffff", a.color) > color::contrast("#1c1a2b", a.color) ? "#ffffff" : "#1c1a2b";

  std::string content;
  content.reserve(3000);
  switch (options.layer) {
    case Layer::All: {
      const std::string outline = geometry::body_outline(a.shape, a.points);
      content += "<defs>";
      floor_filter(content);
      content += "</defs>";
      full_rect(content, a.background);
      floor_ellipse(content, info.floor_y, a.color, "0.5");
      // The eye groups sit inside the body's moving group, so whatever moves the body carries the
      // eyes along.
      content += "<g class=\"zv-drift\"><g class=\"zv-move\">";
      body(content, a, outline);
      content += "<g class=\"zv-track\"><g class=\"zv-look\"><g class=\"zv-eyes\">";
      content += draw::eyes_svg(a, eye_y, s, ink);
      content += "</g></g></g></g></g>";
      break;
    }
    case Layer::Background:
      full_rect(content, a.background);
      break;
    case Layer::Floor:
      content += "<defs>";
      floor_filter(content);
      content += "</defs>";
      // Drawn at full opacity, unlike in the whole picture, since the painter gets the floor's
      // opacity separately from react::transforms.
      floor_ellipse(content, info.floor_y, a.color, "1");
      break;
    case Layer::Body:
      body(content, a, geometry::body_outline(a.shape, a.points));
      break;
    case Layer::Eyes:
      content += draw::eyes_svg(a, eye_y, s, ink);
      break;
  }

  const bool titled = options.title && !options.title->empty();
  std::string doc = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"";
  // A non-finite size is left out altogether, as clamping cannot mend NaN; 0 becomes 1 and 5000
  // becomes 4096.
  if (options.size && std::isfinite(*options.size)) {
    // Rounded to two decimals like every other number in the document.
    std::string n;
    geometry::append_num(n, std::clamp(*options.size, 1.0, 4096.0));
    doc += " width=\"" + n + "\" height=\"" + n + "\"";
  }
  // An untitled picture is hidden from assistive technology, as it would have no name to announce.
  doc += titled ? " role=\"img\">" : " aria-hidden=\"true\">";
  if (titled) {
    // A title whose characters were all dropped is an empty element.
    std::string text;
    escape_title(text, *options.title);
    doc += text.empty() ? "<title/>" : "<title>" + text + "</title>";
  }
  doc += content;
  doc += "</svg>";

  // Hashed while P is still in the text, because the prefix cannot depend on itself. Documents
  // that differ thus get different ids, barring a hash collision, and do not clash when embedded
  // in one page.
  const std::string prefix = "zv" + base36(seed::cyrb53(doc, 0));
  std::string out;
  // Only a guess at the growth; the string still expands if more placeholders occur.
  out.reserve(doc.size() + 16 * prefix.size());
  for (char c : doc) {
    if (c == P)
      out += prefix;
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace avatar
