/*
 * Builds the SVG fragments for an avatar's surface finish and its eyes by appending to one string.
 * A material is a stack of layers, each made of a gradient or filter definition followed at once
 * by the shape that uses it, so the order of calls is the order of painting. Definitions are tied
 * to their shapes by ids made of P and one letter per kind of layer. Eyes are drawn as a pair
 * around x = 50, with every size multiplied by one scale factor.
 */
#include "avatar/draw.hpp"

#include <cmath>
#include <numbers>

#include "avatar/geometry.hpp"

namespace avatar::draw {
namespace {

using geometry::append_num;
using geometry::append_plain;

// Writes one element attribute by attribute: open("circle").num("cx", x)...close().
class Tag {
 public:
  // Writes to the output at once, so attributes appear in call order and a chain must end in
  // close() or open(). Nothing else may be appended to the string in between.
  Tag(std::string& out, std::string_view name) : out_(out) {
    out_ += '<';
    out_ += name;
  }
  Tag& text(std::string_view name, std::string_view value) {
    begin(name);
    // The value goes out as it is, without escaping, so it must not contain quotes or markup
    // characters.
    out_ += value;
    out_ += '"';
    return *this;
  }
  Tag& num(std::string_view name, double value) {
    begin(name);
    append_num(out_, value);
    out_ += '"';
    return *this;
  }
  Tag& plain(std::string_view name, double value) {
    begin(name);
    append_plain(out_, value);
    out_ += '"';
    return *this;
  }
  // An id or url reference: P, then the suffix.
  Tag& id(std::string_view name, char suffix) {
    begin(name);
    out_ += P;
    out_ += suffix;
    out_ += '"';
    return *this;
  }
  Tag& url(std::string_view name, char suffix) {
    begin(name);
    out_ += "url(#";
    out_ += P;
    out_ += suffix;
    out_ += ")\"";
    return *this;
  }
  void close() { out_ += "/>"; }
  // Leaves the element open for children; the caller appends the end tag itself.
  void open() { out_ += '>'; }

 private:
  std::string& out_;
  void begin(std::string_view name) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
  }
};

// Paints the whole 100 by 100 area. The rectangle itself isn't cut to the avatar's outline.
void full_rect_url(std::string& out, char suffix) { Tag(out, "rect").text("width", "100").text("height", "100").url("fill", suffix).close(); }

void rim(std::string& out, std::string_view outline, double opacity) {
  Tag(out, "path")
      .text("d", outline)
      .text("fill", "none")
      .text("stroke", "#fff")
      .plain("stroke-opacity", opacity)
      .text("stroke-width", "2.4")
      .close();
}

void shade(std::string& out, double top, double bottom) {
  Tag(out, "linearGradient").id("id", 'L').text("x1", "0.1").text("y1", "0").text("x2", "0.5").text("y2", "1").open();
  // Light from above, shadow from below: white fades out by 45%, black starts at 62%. Giving both
  // colours a stop of zero opacity leaves the band between them clear.
  out += stops({{"#fff", 0, top}, {"#fff", 0.45, 0}, {"#000", 0.62, 0}, {"#000", 1, bottom}});
  out += "</linearGradient>";
  full_rect_url(out, 'L');
}

void vignette(std::string& out, double edge) {
  Tag(out, "radialGradient").id("id", 'R').text("cx", "0.5").text("cy", "0.45").text("r", "0.55").open();
  // Clear out to 62% of the radius, then darkening to the given opacity at the edge.
  out += stops({{"#000", 0.62, 0}, {"#000", 1, edge}});
  out += "</radialGradient>";
  full_rect_url(out, 'R');
}

void spot(std::string& out, double cx, double cy, double rx, double ry, double centre) {
  // The id is the same on every call, so one drawing can hold only one spot; a second would repeat
  // the id. The other layers with an id work the same way.
  Tag(out, "radialGradient").id("id", 'S').open();
  out += stops({{"#fff", 0, centre}, {"#fff", 1, 0}});
  out += "</radialGradient>";
  Tag(out, "ellipse").num("cx", cx).num("cy", cy).num("rx", rx).num("ry", ry).url("fill", 'S').close();
}

void noise(std::string& out, double frequency, int octaves, std::uint32_t seed, std::string_view alpha_row) {
  Tag(out, "filter")
      .id("id", 'N')
      .text("filterUnits", "userSpaceOnUse")
      .text("x", "0")
      .text("y", "0")
      .text("width", "100")
      .text("height", "100")
      .open();
  Tag(out, "feTurbulence")
      .text("type", "fractalNoise")
      .plain("baseFrequency", frequency)
      .plain("numOctaves", octaves)
      .plain("seed", seed)
      .close();
  // The three zero rows make the result black, and the last row turns the noise into opacity. With
  // "-1.4 0 0 0 0.55", a red value of 0.25 gives 0.55 - 0.35 = 0.2, and values above about 0.39
  // give none.
  const std::string values = std::string("0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  ") + std::string(alpha_row);
  Tag(out, "feColorMatrix").text("values", values).close();
  out += "</filter>";
  Tag(out, "rect").text("width", "100").text("height", "100").url("filter", 'N').close();
}

void chrome(std::string& out, double angle) {
  // Slants the gradient by moving its ends apart sideways: 0 degrees gives t = 0 and a vertical
  // run, 45 degrees gives t = 0.5 and a run from corner to corner.
  const double t = geometry::round2(0.5 * std::tan(angle * std::numbers::pi / 180));
  Tag(out, "linearGradient").id("id", 'C').num("x1", 0.5 - t).text("y1", "0").num("x2", t + 0.5).text("y2", "1").open();
  out += stops({{"#fff", 0, 0.62}, {"#fff", 0.22, 0.22}, {"#000", 0.48, 0.16}, {"#fff", 0.68, 0.1}, {"#000", 0.86, 0.14}, {"#fff", 1, 0.3}});
  out += "</linearGradient>";
  full_rect_url(out, 'C');
}

void holo(std::string& out, double angle) {
  std::string rotate = "rotate(";
  append_num(rotate, angle);
  // Turns about the middle of the filled shape, as gradient coordinates run from 0 to 1 across it
  // by default.
  rotate += " 0.5 0.5)";
  Tag(out, "linearGradient")
      .id("id", 'H')
      .text("x1", "0")
      .text("y1", "0")
      .text("x2", "1")
      .text("y2", "1")
      .text("gradientTransform", rotate)
      .open();
  out += stops({{"#ff8ad8", 0, 0.55}, {"#8af6ff", 0.3, 0.45}, {"#fff48a", 0.55, 0.4}, {"#b48aff", 0.8, 0.5}, {"#8affc8", 1, 0.45}});
  out += "</linearGradient>";
  full_rect_url(out, 'H');
}

void velvet(std::string& out) {
  Tag(out, "radialGradient").id("id", 'V').text("cx", "0.45").text("cy", "0.4").text("r", "0.6").open();
  out += stops({{"#fff", 0, 0.16}, {"#fff", 0.55, 0}, {"#000", 1, 0.4}});
  out += "</radialGradient>";
  full_rect_url(out, 'V');
}

void highlight(std::string& out) {
  Tag(out, "ellipse")
      .text("cx", "31")
      .text("cy", "26.5")
      .text("rx", "4.6")
      .text("ry", "2.6")
      .text("fill", "#fff")
      .text("opacity", "0.92")
      .text("transform", "rotate(-32 31 26.5)")
      .close();
}

// One eye at (x, y).
class Eye {
 public:
  // Keeps references to the output and to the ink text without copying them, so both must outlive
  // the eye.
  Eye(std::string& out, double x, double y, double s, std::string_view ink, bool shiny)
      : out_(out), x_(x), y_(y), s_(s), ink_(ink), shiny_(shiny) {}

  void draw(EyeStyle style) {
    const double s = s_;
    switch (style) {
      case EyeStyle::Dot:
        disc(3.7 * s);
        sparkle(3.7 * s);
        break;
      case EyeStyle::Big:
        disc(5.4 * s);
        // Big eyes have two glints of their own, drawn on any material, and so don't call
        // sparkle().
        Tag(out_, "circle").num("cx", x_ + 1.8 * s).num("cy", y_ - 1.9 * s).num("r", 1.8 * s).text("fill", "#fff").close();
        Tag(out_, "circle")
            .num("cx", x_ - 1.6 * s)
            .num("cy", y_ + 1.8 * s)
            .num("r", 0.8 * s)
            .text("fill", "#fff")
            .text("opacity", "0.8")
            .close();
        break;
      case EyeStyle::Ring:
        Tag(out_, "circle").num("cx", x_).num("cy", y_).num("r", 3.4 * s).text("fill", "none").text("stroke", ink_).num("stroke-width", 2.4 * s).close();
        break;
      // Both are half circles from left to right. Sweep 1 bows upwards from a start below the
      // centre, and sweep 0 bows downwards from a start above it; the 1.6 offset keeps the curve
      // near the eye's middle.
      case EyeStyle::Happy: arc(y_ + 1.6 * s, 1); break;
      case EyeStyle::Sleepy: arc(y_ - 1.6 * s, 0); break;
      // A half disc hanging from a flat lid: a line to the right along the top, then an arc back
      // to the start through the bottom. The radius of 4.4 is half the 8.8 width, so the arc is an
      // exact half circle.
      case EyeStyle::Half: {
        std::string d = "M";
        append_num(d, x_ - 4.4 * s);
        d += ' ';
        append_num(d, y_ - 1.4 * s);
        d += 'h';
        append_num(d, 8.8 * s);
        d += 'a';
        append_num(d, 4.4 * s);
        d += ' ';
        append_num(d, 4.4 * s);
        d += " 0 0 1 ";
        append_num(d, -8.8 * s);
        d += " 0Z";
        Tag(out_, "path").text("d", d).text("fill", ink_).close();
        break;
      }
      case EyeStyle::Line:
        Tag(out_, "rect").num("x", x_ - 4.2 * s).num("y", y_ - 1.4 * s).num("width", 8.4 * s).num("height", 2.8 * s).num("rx", 1.4 * s).text("fill", ink_).close();
        break;
      case EyeStyle::Wink:  // drawn per eye by eyes_svg
        break;
      case EyeStyle::Pixel:
        Tag(out_, "rect").num("x", x_ - 3.3 * s).num("y", y_ - 3.3 * s).num("width", 6.6 * s).num("height", 6.6 * s).num("rx", 0.9 * s).text("fill", ink_).close();
        // Half the side of the square stands in for a radius, which places the glint as on a round
        // eye.
        sparkle(3.3 * s);
        break;
    }
  }

 private:
  std::string& out_;
  double x_, y_, s_;
  std::string_view ink_;
  bool shiny_;

  void disc(double r) { Tag(out_, "circle").num("cx", x_).num("cy", y_).num("r", r).text("fill", ink_).close(); }

  void sparkle(double r) {
    if (!shiny_) return;
    // Sits up and to the right, since y grows downwards in SVG. For a Dot at scale 1, r is 3.7 and
    // the glint has a radius of 1.11.
    Tag(out_, "circle").num("cx", x_ + 0.35 * r).num("cy", y_ - 0.38 * r).num("r", 0.3 * r).text("fill", "#fff").close();
  }

  void arc(double start_y, int sweep) {
    const double s = s_;
    std::string d = "M";
    append_num(d, x_ - 4.2 * s);
    d += ' ';
    append_num(d, start_y);
    d += 'a';
    append_num(d, 4.2 * s);
    d += ' ';
    append_num(d, 4.2 * s);
    d += " 0 0 ";
    d += sweep ? '1' : '0';
    d += ' ';
    // The end point is relative to the start and lies two radii away on the same height, so both
    // ends of the arc stay level.
    append_num(d, 8.4 * s);
    d += " 0";
    Tag(out_, "path").text("d", d).text("fill", "none").text("stroke", ink_).num("stroke-width", 2.7 * s).text("stroke-linecap", "round").close();
  }
};

}  // namespace

std::string stops(const std::vector<Stop>& list) {
  std::string out;
  for (const Stop& s : list) Tag(out, "stop").plain("offset", s.offset).text("stop-color", s.color).plain("stop-opacity", s.opacity).close();
  return out;
}

// Later layers cover earlier ones, so the rim comes last where a material has one. Velvet has none
// and leaves the outline unused.
std::string material_svg(const Avatar& a, std::string_view outline) {
  std::string out;
  switch (a.material) {
    case Material::Satin:
      shade(out, 0.32, 0.26);
      rim(out, outline, 0.16);
      break;
    case Material::Gloss:
      shade(out, 0.3, 0.3);
      vignette(out, 0.28);
      spot(out, 37, 30, 21, 13, 0.85);
      highlight(out);
      rim(out, outline, 0.22);
      break;
    case Material::Chrome:
      chrome(out, a.material_angle);
      vignette(out, 0.2);
      spot(out, 32, 27, 13, 7, 0.9);
      rim(out, outline, 0.3);
      break;
    case Material::Grain:
      shade(out, 0.3, 0.28);
      noise(out, 0.9, 1, a.material_grain, "-1.4 0 0 0 0.55");
      rim(out, outline, 0.12);
      break;
    case Material::Holo:
      holo(out, a.material_angle);
      shade(out, 0.3, 0.24);
      spot(out, 35, 28, 16, 9, 0.7);
      rim(out, outline, 0.25);
      break;
    case Material::Velvet:
      velvet(out);
      // The opposite of the grain above: opacity rises with the noise, so a red value of 0.6 gives
      // 0.3 - 0.2 = 0.1.
      noise(out, 0.55, 2, a.material_grain, "0.5 0 0 0 -0.2");
      break;
  }
  return out;
}

std::string eyes_svg(const Avatar& a, double eye_y, double s, std::string_view ink) {
  std::string out;
  const bool shiny = a.material == Material::Gloss || a.material == Material::Holo;
  // The gap is measured from the middle to each eye and scales with the eyes: a gap of 10 at scale
  // 1.2 puts them at x = 38 and 62.
  Eye left(out, 50 - a.eyes_gap * s, eye_y, s, ink, shiny);
  Eye right(out, 50 + a.eyes_gap * s, eye_y, s, ink, shiny);
  if (a.eyes == EyeStyle::Wink) {
    // A wink mixes two styles, so it has to be resolved here; Eye::draw() outputs nothing for it.
    left.draw(EyeStyle::Dot);
    right.draw(EyeStyle::Happy);
  } else {
    left.draw(a.eyes);
    right.draw(a.eyes);
  }
  return out;
}

}  // namespace avatar::draw
