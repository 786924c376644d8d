#pragma once
// Seeded pages of mixed cards for the canvas benchmarks.
#include <random>
#include <string>

#include "doc/lib.hpp"

namespace canvas_bench {

// `count` cards of every kind laid out on a grid `columns` wide, with zones
// holding some notes; note and file texts of a few lines.
inline doc::Page mixed_page(int count, int columns, float pitch_x, float pitch_y) {
  doc::Page page;
  page.id = 1;
  std::mt19937 rng(7);
  const doc::Kind kinds[] = {doc::Kind::Note, doc::Kind::Terminal, doc::Kind::File, doc::Kind::Agent, doc::Kind::Zone};
  for (int i = 0; i < count; ++i) {
    doc::Node n;
    n.id = std::uint64_t(i + 1);
    n.kind = kinds[i % 5];
    const float x = float(i % columns) * pitch_x, y = float(i / columns) * pitch_y;
    n.rect = {{x, y}, {x + pitch_x * 0.8f, y + pitch_y * 0.8f}};
    n.name = std::string(doc::kind_name(n.kind)) + " " + std::to_string(i);
    n.order = i;
    n.color = std::uint8_t(i % 6);
    if (n.kind == doc::Kind::Note) n.text = "A note with a few words\nand a second line " + std::to_string(rng());
    if (n.kind == doc::Kind::File) {
      n.path = "src/file" + std::to_string(i) + ".cpp";
      n.text = "#include <cstdio>\n\nint main() {\n  std::puts(\"hello\");\n  return 0;\n}\n";
    }
    if (doc::is_terminal(n.kind)) {
      n.path = "/home/user/project";
      n.status = doc::Status::Running;
    }
    page.nodes.push_back(std::move(n));
  }
  page.resort();
  return page;
}

}  // namespace canvas_bench
