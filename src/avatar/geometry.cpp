/*
 * Turns numbers and shape choices into path text for the drawing box, and builds the rotation and
 * skew matrices. Coordinates of the computed outlines go through pt or num, and so through round2
 * and append_plain, which fixes their spelling. Rounded polygons share soft_polygon, while the
 * other outlines are literal paths or arcs. No state is kept between calls.
 */
#include "avatar/geometry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace avatar {

namespace {
constexpr double kRad = std::numbers::pi / 180;
}

// The first two values are the image of the x axis: 90 degrees sends (1, 0) to (0, 1), which is
// clockwise on screen because y grows downwards.
Transform Transform::rotate_deg(double degrees) {
  const double t = degrees * kRad;
  return {std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0};
}

Transform Transform::skew_x_deg(double degrees) { return {1, 0, std::tan(degrees * kRad), 1, 0, 0}; }

namespace geometry {

double round2(double v) {
  if (!std::isfinite(v)) return 0;
  const double x = v * 100;
  // Floor plus a test of the remainder sends halves up for negatives too: -0.125 gives -12.5,
  // floor -13, remainder 0.5, so -0.12, where std::round would give -0.13.
  const double f = std::floor(x);
  const double r = (x - f >= 0.5 ? f + 1 : f) / 100;
  return r == 0 ? 0.0 : r;
}

void append_plain(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  if (v == 0) v = 0;  // -0 becomes 0
  // Fixed notation of a double can need over 300 characters, for very large and very small values
  // alike; 400 holds them, so the error code is not examined.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

void append_num(std::string& out, double v) { append_plain(out, round2(v)); }

std::string num(double v) {
  std::string s;
  append_num(s, v);
  return s;
}

std::string pt(double x, double y) {
  std::string s;
  append_num(s, x);
  s.push_back(' ');
  append_num(s, y);
  return s;
}

// Each vertex becomes the control point of a curve between two points on its edges. Diamond with
// corner 10 starts M42.93 19.07Q50 12 57.07 19.07.
std::string soft_polygon(const std::vector<Point>& vertices, double corner) {
  std::string out;
  const std::size_t n = vertices.size();
  // A point `corner` along the edge from v towards w, at most half the edge.
  auto toward = [corner](Point v, Point w) {
    const double dx = w.x - v.x, dy = w.y - v.y;
    const double len = std::hypot(dx, dy);
    // Coincident vertices have no direction, and going on would divide zero by zero.
    if (len == 0) return v;
    const double t = std::min(corner, len / 2) / len;
    return Point{v.x + dx * t, v.y + dy * t};
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Point v = vertices[i];
    // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0.
    const Point a = toward(v, vertices[(i + n - 1) % n]);
    const Point b = toward(v, vertices[(i + 1) % n]);
    out += i == 0 ? "M" : "L";
    out += pt(a.x, a.y);
    out += "Q";
    out += pt(v.x, v.y);
    out += " ";
    out += pt(b.x, b.y);
  }
  out += "Z";
  return out;
}

// In each row floor_y is body_bottom plus 5. motion::anchors derives the floor from body_bottom by
// the same step, so change both together.
ShapeInfo shape_info(Shape shape) {
  switch (shape) {
    case Shape::Egg: return {90, 57, 1, 85};
    case Shape::Arch: return {89, 56, 1.05, 84};
    case Shape::Lens: return {92, 48, 0.8, 87};
    case Shape::Crest: return {87, 45, 1.05, 82};
    case Shape::Tile: return {87, 49, 1.05, 82};
    case Shape::Shield: return {91, 47, 1, 86};
    case Shape::Diamond: return {91, 51, 0.9, 86};
    case Shape::Octagon: return {89, 50, 1.05, 84};
    case Shape::Gem: return {89, 40, 0.95, 84};
    case Shape::Flower: return {87, 50, 0.95, 82};
    case Shape::Cookie: return {92, 51, 0.95, 87};
  }
  return {90, 57, 1, 85};
}

namespace {

std::string flower(unsigned n) {
  if (n == 0) n = 1;
  auto centre = [n](unsigned i) {
    const double t = i * 2 * std::numbers::pi / n - std::numbers::pi / 2;
    return pt(50 + 25 * std::cos(t), 50 + 25 * std::sin(t));
  };
  // The radius is 1.15 times half the distance between neighbouring centres, so each arc is less
  // than a semicircle. For n = 5 the half distance is 14.69 and the radius 16.9.
  const std::string r = num(25 * 1.15 * std::sin(std::numbers::pi / n));
  std::string out = "M" + centre(0);
  for (unsigned i = 1; i <= n; ++i) out += "A" + r + " " + r + " 0 0 1 " + centre(i % n);
  out += "Z";
  return out;
}

std::string cookie(unsigned n) {
  if (n == 0) n = 1;
  std::vector<Point> v;
  for (unsigned i = 0; i < 2 * n; ++i) {
    const double t = i * std::numbers::pi / n - std::numbers::pi / 2;
    // Even vertices are tips and odd ones notches, starting with a tip at (50, 14); soft_polygon
    // rounds both.
    const double rho = i % 2 == 0 ? 37 : 26;
    v.push_back({50 + rho * std::cos(t), 51 + rho * std::sin(t)});
  }
  return soft_polygon(v, 7);
}

std::string octagon() {
  std::vector<Point> v;
  for (int i = 0; i < 8; ++i) {
    // Starting half a step back, at -22.5 degrees, gives the octagon flat sides at right, bottom,
    // left and top.
    const double t = (-22.5 + 45 * i) * kRad;
    v.push_back({50 + 37 * std::cos(t), 50 + 37 * std::sin(t)});
  }
  return soft_polygon(v, 7);
}

}  // namespace

std::string body_outline(Shape shape, unsigned points) {
  switch (shape) {
    case Shape::Egg: return "M50 15C70 15 80 42 80 57C80 75 67 85 50 85C33 85 20 75 20 57C20 42 30 15 50 15Z";
    case Shape::Arch: return "M20 80V50A30 30 0 0 1 80 50V80Q80 84 76 84H24Q20 84 20 80Z";
    case Shape::Lens: return "M50 13A38 38 0 0 1 50 87A38 38 0 0 1 50 13Z";
    case Shape::Crest: return "M18 22Q18 18 22 18H78Q82 18 82 22V50A32 32 0 0 1 18 50Z";
    case Shape::Tile: return "M18 36A18 18 0 0 1 36 18H64A18 18 0 0 1 82 36V64A18 18 0 0 1 64 82H36A18 18 0 0 1 18 64Z";
    case Shape::Shield: return "M20 28Q20 20 28 20H72Q80 20 80 28V50C80 68 66 80 50 86C34 80 20 68 20 50Z";
    case Shape::Diamond: return soft_polygon({{50, 12}, {88, 50}, {50, 88}, {12, 50}}, 10);
    case Shape::Octagon: return octagon();
    case Shape::Gem: return soft_polygon({{30, 20}, {70, 20}, {86, 42}, {50, 86}, {14, 42}}, 6);
    case Shape::Flower: return flower(points);
    case Shape::Cookie: return cookie(points);
  }
  return {};
}

}  // namespace geometry
}  // namespace avatar
