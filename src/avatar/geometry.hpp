#pragma once
// Numbers, points, outlines and affine transforms of the 100 x 100 avatar
// drawing box. Every number written into an avatar document is rounded to two
// decimals (halves up, never -0) and written in its shortest decimal form, so
// that documents are identical byte for byte on every computer.
#include <string>
#include <string_view>
#include <vector>

#include "avatar/kinds.hpp"

namespace avatar {

// A point of the 100 x 100 drawing box (or of the screen, where said).
struct Point {
  double x, y;
};

// A 2-D affine transform (a, b, c, d, e, f): (x, y) goes to
// (a x + c y + e, b x + d y + f). A * B applies B first, then A.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Transform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Transform rotate_deg(double degrees);
  static Transform skew_x_deg(double degrees);
  // The operation done about the point (x, y).
  static Transform about(double x, double y, const Transform& op) {
    return translate(x, y) * op * translate(-x, -y);
  }

  Point apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }

  friend Transform operator*(const Transform& m, const Transform& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b, m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
  }
  friend bool operator==(const Transform&, const Transform&) = default;
};

namespace geometry {

using avatar::Point;

// v rounded to two decimals, halves up; zero is always +0.
double round2(double v);

// The shortest decimal text of v that reads back as the same double, with no
// exponent, no trailing zeros and no trailing point. Not rounded.
void append_plain(std::string& out, double v);
// round2(v), written as above.
void append_num(std::string& out, double v);
std::string num(double v);

// "x y" of the rounded coordinates.
std::string pt(double x, double y);

// Path data of the polygon with its corners rounded by quadratic curves.
std::string soft_polygon(const std::vector<Point>& vertices, double corner);

// The per-shape values of the drawing: the body outline (flower and cookie
// built from points), floor centre y, eye y, eye scale and body bottom.
struct ShapeInfo {
  double floor_y;
  double eye_y;
  double eye_scale;
  double body_bottom;
};
ShapeInfo shape_info(Shape shape);
std::string body_outline(Shape shape, unsigned points);

}  // namespace geometry
}  // namespace avatar
