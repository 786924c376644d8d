/*
 * Pins the SVG text that render() writes for an avatar, whole or one layer at a time. Options pass
 * through resolve() to give an avatar, and the resulting text is compared exactly, by counted
 * fragments or by regular expressions. The number and outline helpers in avatar::geometry are
 * tested directly, since the documents are built from their output. Ids inside a document share a
 * hashed prefix, so tests that don't pin the hash read the prefix from the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>

#include "avatar/geometry.hpp"
#include "avatar/render.hpp"
#include "avatar/resolve.hpp"

namespace {

using avatar::Layer;
using avatar::Options;
using avatar::render;
using avatar::RenderOptions;
using avatar::resolve;

// Overlapping matches count too, because the search resumes one character after each hit, not
// after the whole match.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// The id is fixed, so what isn't passed in, such as the eye gap or the point count, is the same in
// every call.
avatar::Avatar with(avatar::Shape shape, avatar::Material material, avatar::EyeStyle eyes, std::string color) {
  Options o;
  o.shape = shape;
  o.material = material;
  o.eyes = eyes;
  o.color = std::move(color);
  return resolve("render test", o);
}

TEST(Numbers, RoundedHalvesUpShortestAndNeverNegativeZero) {
  struct Case {
    double v;
    const char* text;
  };
  // Rounding is to two decimals with halves going towards plus infinity: 0.125 gives 0.13, but
  // -0.015 gives -0.01 and -0.005 gives 0. The double nearest 2.675 lies slightly below it and
  // must still print 2.68, so rounding the exact binary value would fail. Large values are written
  // without an exponent.
  const Case cases[] = {{0.125, "0.13"},  {-0.004, "0"},     {-0.005, "0"},      {-0.015, "-0.01"}, {1e-7, "0"},
                        {1234.5, "1234.5"}, {-4.2, "-4.2"},  {26.5, "26.5"},     {100, "100"},      {0.5, "0.5"},
                        {-0.0, "0"},       {1e20, "100000000000000000000"},      {16.8988, "16.9"}, {2.675, "2.68"}};
  for (const Case& c : cases) EXPECT_EQ(avatar::geometry::num(c.v), c.text) << c.v;
  EXPECT_EQ(avatar::geometry::pt(-0.001, 12.345), "0 12.35");
}

TEST(Render, EyesLayerExactText) {
  Options o;
  o.shape = avatar::Shape::Egg;
  o.eyes = avatar::EyeStyle::Dot;
  o.eyes_gap = 9;
  o.eyes_offset = -1;
  o.material = avatar::Material::Gloss;
  o.color = "#ffff00";
  // The gap is measured from the middle: 50 - 9 = 41 and 50 + 9 = 59. The offset moves the egg's
  // eye line from 57 to 56. The highlight radius is 0.3 * 3.7 = 1.11, and both highlights sit on
  // the same side of their eye, as if lit by one light.
  EXPECT_EQ(render(resolve("x", o), {.layer = Layer::Eyes}),
            R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" aria-hidden="true">)~"
            R"~(<circle cx="41" cy="56" r="3.7" fill="#1c1a2b"/><circle cx="42.3" cy="54.59" r="1.11" fill="#fff"/>)~"
            R"~(<circle cx="59" cy="56" r="3.7" fill="#1c1a2b"/><circle cx="60.3" cy="54.59" r="1.11" fill="#fff"/></svg>)~");

  Options h;
  h.shape = avatar::Shape::Lens;
  h.eyes = avatar::EyeStyle::Half;
  h.eyes_gap = 10.3;
  h.eyes_offset = 0.55;
  h.material = avatar::Material::Satin;
  h.color = "#1c1a2b";
  // The lens shrinks the face: the left eye's centre is 38.24 + 3.52 = 41.76, which is 8.24 = 0.8
  // * 10.3 from the middle.
  EXPECT_EQ(render(resolve("x", h), {.layer = Layer::Eyes}),
            R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" aria-hidden="true">)~"
            R"~(<path d="M38.24 47.32h7.04a3.52 3.52 0 0 1 -7.04 0Z" fill="#ffffff"/>)~"
            R"~(<path d="M54.72 47.32h7.04a3.52 3.52 0 0 1 -7.04 0Z" fill="#ffffff"/></svg>)~");
}

TEST(Render, FloorAndBackgroundLayersWithHashedIds) {
  const auto a = with(avatar::Shape::Egg, avatar::Material::Satin, avatar::EyeStyle::Dot, "#e95f49");
  // The literal id pins the hash, so any change to what goes into it or to how it is written shows
  // up here. On its own the floor has opacity 1, while the complete document in AllLayerStructure
  // writes 0.5.
  EXPECT_EQ(render(a, {.layer = Layer::Floor}),
            R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" aria-hidden="true"><defs>)~"
            R"~(<filter id="zvs427tpo2qkb" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="3"/>)~"
            R"~(</filter></defs><ellipse class="zv-floor" cx="50" cy="90" rx="22" ry="3.2" fill="#e95f49" opacity="1" )~"
            R"~(filter="url(#zvs427tpo2qkb)"/></svg>)~");
  EXPECT_EQ(render(a, {.layer = Layer::Background}),
            R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" aria-hidden="true">)~"
            R"~(<rect width="100" height="100" fill="#26272c"/></svg>)~");
}

// Every id is defined once, every reference points at a defined id, and no
// placeholder is left, for every shape, material and eye style.
TEST(Render, IdsAreCompleteForEveryCombination) {
  const std::regex def(R"re(id="([^"]+)")re"), ref(R"re(url\(#([^)]+)\))re");
  for (auto shape : avatar::all<avatar::Shape>())
    for (auto material : avatar::all<avatar::Material>())
      for (auto eyes : avatar::all<avatar::EyeStyle>()) {
        const auto a = with(shape, material, eyes, "#4984e9");
        const std::string doc = render(a);
        // The byte \x01 marks where an id prefix has yet to be filled in.
        ASSERT_EQ(doc.find('\x01'), std::string::npos);
        EXPECT_EQ(doc, render(a));
        std::set<std::string> ids;
        for (std::sregex_iterator it(doc.begin(), doc.end(), def), end; it != end; ++it)
          EXPECT_TRUE(ids.insert((*it)[1]).second) << "duplicate id " << (*it)[1];
        for (std::sregex_iterator it(doc.begin(), doc.end(), ref), end; it != end; ++it)
          EXPECT_TRUE(ids.contains((*it)[1])) << (*it)[1];
        // Finds a bare -0, while the lookahead lets numbers such as -0.5 through.
        EXPECT_FALSE(std::regex_search(doc, std::regex(R"~(-0(?![.\d]))~"))) << doc;
        EXPECT_TRUE(doc.starts_with(R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" aria-hidden="true">)~"));
        // The five groups still open at the end are drift, move, track, look and eyes, nested in
        // that order.
        EXPECT_TRUE(doc.ends_with("</g></g></g></g></g></svg>"));
      }
}

TEST(Render, AllLayerStructure) {
  const auto a = with(avatar::Shape::Egg, avatar::Material::Satin, avatar::EyeStyle::Dot, "#e95f49");
  const std::string doc = render(a);
  // The first id in the document is the floor's blur filter, named by the prefix plus "b".
  // Searching for b followed by a quote finds its end even if the prefix itself ends in b.
  const std::string prefix = doc.substr(doc.find("id=\"") + 4, doc.find("b\"") - doc.find("id=\"") - 4);
  const std::string want_start =
      R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" aria-hidden="true"><defs><filter id=")~" + prefix +
      R"~(b" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="3"/></filter></defs>)~"
      R"~(<rect width="100" height="100" fill="#26272c"/><ellipse class="zv-floor" cx="50" cy="90" rx="22" ry="3.2" )~"
      R"~(fill="#e95f49" opacity="0.5" filter="url(#)~" + prefix + R"~(b)"/><g class="zv-drift"><g class="zv-move"><defs>)~"
      R"~(<clipPath id=")~" + prefix + R"~(c"><path d="M50 15C70 15 80 42 80 57C80 75 67 85 50 85C33 85 20 75 20 57C20 42 30 15 50 15Z"/>)~"
      R"~(</clipPath></defs><g clip-path="url(#)~" + prefix + R"~(c)"><rect width="100" height="100" fill="#e95f49"/>)~"
      R"~(<linearGradient id=")~" + prefix + R"~(L" x1="0.1" y1="0" x2="0.5" y2="1"><stop offset="0" stop-color="#fff" )~"
      R"~(stop-opacity="0.32"/><stop offset="0.45" stop-color="#fff" stop-opacity="0"/><stop offset="0.62" )~"
      R"~(stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity="0.26"/></linearGradient>)~"
      R"~(<rect width="100" height="100" fill="url(#)~" + prefix + R"~(L)"/><path d="M50 15C70 15 80 42 80 57C80 75 67 85 50 85)~"
      R"~(C33 85 20 75 20 57C20 42 30 15 50 15Z" fill="none" stroke="#fff" stroke-opacity="0.16" stroke-width="2.4"/></g>)~"
      R"~(<g class="zv-track"><g class="zv-look"><g class="zv-eyes"><circle )~";
  // The comparison stops at the first eye because its position comes from the seed. The rim is
  // stroked inside the clip group, so of its width 2.4 only the inner 1.2 shows.
  EXPECT_EQ(doc.substr(0, want_start.size()), want_start);
  EXPECT_TRUE(prefix.starts_with("zv"));
}

TEST(Render, MaterialMarkup) {
  auto doc = [](avatar::Material m, avatar::EyeStyle e = avatar::EyeStyle::Dot) {
    // Body and eyes are joined so that one count covers both layers.
    return render(with(avatar::Shape::Tile, m, e, "#4984e9"), {.layer = Layer::Body}) +
           render(with(avatar::Shape::Tile, m, e, "#4984e9"), {.layer = Layer::Eyes});
  };
  const std::string highlight = R"~(transform="rotate(-32 31 26.5)")~";
  EXPECT_EQ(count(doc(avatar::Material::Satin), highlight), 0u);
  EXPECT_EQ(count(doc(avatar::Material::Gloss), highlight), 1u);
  EXPECT_EQ(count(doc(avatar::Material::Velvet), "stroke=\"#fff\""), 0u);  // no rim
  for (auto m : {avatar::Material::Satin, avatar::Material::Gloss, avatar::Material::Chrome, avatar::Material::Grain,
                 avatar::Material::Holo})
    EXPECT_EQ(count(doc(m), "stroke=\"#fff\""), 1u);
  EXPECT_EQ(count(doc(avatar::Material::Grain), R"~(<feTurbulence type="fractalNoise" baseFrequency="0.9" numOctaves="1" seed=")~"), 1u);
  // The last row of a colour matrix gives alpha: here 0.5 * red - 0.2, so noise with red up to 0.4
  // stays clear. For grain it is -1.4 * red + 0.55, which is clear from about 0.39 upwards. The
  // zero rows make the specks black.
  EXPECT_EQ(count(doc(avatar::Material::Velvet), R"~(values="0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0.5 0 0 0 -0.2")~"), 1u);
  EXPECT_EQ(count(doc(avatar::Material::Grain), R"~(values="0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  -1.4 0 0 0 0.55")~"), 1u);
  // Sparkles: only gloss and holo give dot, wink and pixel eyes their highlight.
  for (auto e : {avatar::EyeStyle::Dot, avatar::EyeStyle::Pixel, avatar::EyeStyle::Wink}) {
    // A winking face has only one open eye to carry a highlight.
    const std::size_t per_eye = e == avatar::EyeStyle::Wink ? 1 : 2;
    for (auto m : avatar::all<avatar::Material>()) {
      const bool shiny = m == avatar::Material::Gloss || m == avatar::Material::Holo;
      const std::string eyes = render(with(avatar::Shape::Tile, m, e, "#4984e9"), {.layer = Layer::Eyes});
      // The closing quote in the pattern keeps white ink, written #ffffff, out of the count.
      EXPECT_EQ(count(eyes, "fill=\"#fff\""), shiny ? per_eye : 0u) << avatar::serial_name(m);
    }
  }
}

TEST(Render, ChromeAngleAndHoloRotation) {
  Options o;
  o.material = avatar::Material::Chrome;
  o.material_angle = 0;
  // The gradient runs from 0.5 - t at the top to 0.5 + t at the bottom, with t = 0.5 * tan(angle),
  // so angle 0 is vertical.
  EXPECT_EQ(count(render(resolve("x", o), {.layer = Layer::Body}), R"~(x1="0.5" y1="0" x2="0.5" y2="1")~"), 1u);
  o.material_angle = 20;  // t = 0.5 tan 20deg = 0.18
  EXPECT_EQ(count(render(resolve("x", o), {.layer = Layer::Body}), R"~(x1="0.32" y1="0" x2="0.68" y2="1")~"), 1u);
  // t = -0.0044 here.
  o.material_angle = -0.5;  // t rounds to -0: written 0.5 both sides
  EXPECT_EQ(count(render(resolve("x", o), {.layer = Layer::Body}), R"~(x1="0.5" y1="0" x2="0.5" y2="1")~"), 1u);
  o.material = avatar::Material::Holo;
  o.material_angle = 123.456;
  EXPECT_EQ(count(render(resolve("x", o), {.layer = Layer::Body}), R"~(gradientTransform="rotate(123.46 0.5 0.5)")~"), 1u);
}

TEST(Render, EyeInkFollowsContrast) {
  auto eyes = [](const char* color) {
    return render(with(avatar::Shape::Egg, avatar::Material::Satin, avatar::EyeStyle::Dot, color), {.layer = Layer::Eyes});
  };
  // Yellow is light and takes the dark ink; the dark body takes white. Each of the two eyes uses
  // the ink once.
  EXPECT_EQ(count(eyes("#ffff00"), "#1c1a2b"), 2u);
  EXPECT_EQ(count(eyes("#1c1a2b"), "#ffffff"), 2u);
}

TEST(Render, SizeAndTitle) {
  const auto a = resolve("x");
  auto svg_tag = [](const std::string& doc) { return doc.substr(0, doc.find('>') + 1); };
  const std::string head = R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100")~";
  // A size is held to 1..4096 and printed like other numbers, to two decimals: 64.505 becomes
  // 64.51, and 4095.999 becomes 4096. NaN can't be clamped, so the attributes are left out and the
  // image scales freely. An empty title counts as none.
  EXPECT_EQ(svg_tag(render(a, {.size = 0.5})), head + R"~( width="1" height="1" aria-hidden="true">)~");
  EXPECT_EQ(svg_tag(render(a, {.size = 5000})), head + R"~( width="4096" height="4096" aria-hidden="true">)~");
  EXPECT_EQ(svg_tag(render(a, {.size = 64.004})), head + R"~( width="64" height="64" aria-hidden="true">)~");
  EXPECT_EQ(svg_tag(render(a, {.size = 63.5})), head + R"~( width="63.5" height="63.5" aria-hidden="true">)~");
  EXPECT_EQ(svg_tag(render(a, {.size = 64.505})), head + R"~( width="64.51" height="64.51" aria-hidden="true">)~");
  EXPECT_EQ(svg_tag(render(a, {.size = 4095.999})), head + R"~( width="4096" height="4096" aria-hidden="true">)~");
  EXPECT_EQ(svg_tag(render(a, {.size = std::nan("")})), head + R"~( aria-hidden="true">)~");
  EXPECT_EQ(svg_tag(render(a, {.title = ""})), head + R"~( aria-hidden="true">)~");

  // A title turns the image from hidden decoration into role="img". Markup characters are escaped,
  // and control characters that XML 1.0 forbids are dropped; tab, newline and carriage return are
  // the permitted ones and stay.
  const std::string titled = render(a, {.title = "Tom & \"Jerry\" <'\x01\x0b\t\n\r>"});
  EXPECT_EQ(svg_tag(titled), head + R"~( role="img">)~");
  EXPECT_NE(titled.find("<title>Tom &amp; &quot;Jerry&quot; &lt;&apos;\t\n\r&gt;</title>"), std::string::npos);
  // A title of dropped characters only is an element without content.
  const std::string dropped = render(a, {.title = "\x01\x02\x1f"});
  EXPECT_EQ(svg_tag(dropped), head + R"~( role="img">)~");
  EXPECT_NE(dropped.find(R"~(role="img"><title/>)~"), std::string::npos);
  EXPECT_EQ(dropped.find("</title>"), std::string::npos);
  // The title takes part in the id hash.
  const std::string other = render(a, {.title = "other"});
  // Both texts come from the same avatar, so only the title can make the ids differ. Twenty
  // characters cover id=" and the 16 after it, which takes in the hash.
  EXPECT_NE(titled.substr(titled.find("id=\""), 20), other.substr(other.find("id=\""), 20));
}

TEST(Render, FlowerAndCookieOutlines) {
  Options o;
  o.shape = avatar::Shape::Flower;
  o.points = 5;
  const std::string flower = render(resolve("x", o), {.layer = Layer::Body});
  EXPECT_EQ(count(flower, "A16.9 16.9 0 0 1 "), 10u);  // five arcs, in the clip and in the rim
  EXPECT_NE(flower.find("d=\"M50 25A16.9 16.9 0 0 1 "), std::string::npos);
  o.shape = avatar::Shape::Cookie;
  o.points = 6;
  const std::string cookie = avatar::geometry::body_outline(avatar::Shape::Cookie, 6);
  // Six points give 12 vertices, outer and inner in turn, each rounded by one Q. The first vertex
  // is reached by M and the outline closed by Z, which leaves 11 L commands.
  EXPECT_EQ(count(cookie, "Q"), 12u);
  EXPECT_EQ(count(cookie, "L"), 11u);
  EXPECT_TRUE(cookie.starts_with("M") && cookie.ends_with("Z"));
}

TEST(Render, SoftPolygon) {
  // A square of side 10 with corner 2: each corner cut 2 along both edges.
  EXPECT_EQ(avatar::geometry::soft_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2),
            "M0 2Q0 0 2 0L8 0Q10 0 10 2L10 8Q10 10 8 10L2 10Q0 10 0 8Z");
  // A corner larger than half an edge stops at the middle.
  EXPECT_EQ(avatar::geometry::soft_polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 7),
            "M0 2Q0 0 2 0L2 0Q4 0 4 2L4 2Q4 4 2 4L2 4Q0 4 0 2Z");
}

TEST(Render, OutOfRangeAvatarIsNormalisedFirst) {
  avatar::Avatar a = resolve("x");
  avatar::Avatar wild = a;
  // The limits are 16 for the gap and 12 for the points, and the short colour is widened. The
  // shape is a flower so that the point count affects the outline.
  wild.eyes_gap = 1e9;
  wild.color = "#ABC";
  wild.points = 40;
  wild.shape = avatar::Shape::Flower;
  avatar::Avatar tame = wild;
  tame.eyes_gap = 16;
  tame.color = "#aabbcc";
  tame.points = 12;
  // Equal text includes equal ids, so the hash has to be taken from the normalised avatar, not
  // from the values passed in.
  EXPECT_EQ(render(wild), render(tame));
}

}  // namespace
