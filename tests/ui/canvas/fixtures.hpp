/*
 * Builds small in-memory pages: nodes are named after their kind and id, then collected into a
 * page that is sorted before a test sees it.
 */
#pragma once
// Small page builders for the canvas rule tests.
#include <optional>
#include <string>

#include "doc/lib.hpp"

namespace canvas_test {

inline doc::Node card(std::uint64_t id, doc::Kind kind, float x0, float y0, float x1, float y1,
                      std::optional<std::uint64_t> parent = std::nullopt) {
  doc::Node n;
  n.id = id;
  n.kind = kind;
  n.parent = parent;
  n.rect = {{x0, y0}, {x1, y1}};
  n.name = std::string(doc::kind_name(kind)) + " " + std::to_string(id);
  return n;
}

inline doc::Page page_of(std::initializer_list<doc::Node> nodes) {
  doc::Page p;
  p.id = 1;
  p.nodes = nodes;
  // Both calls work on the nodes, so they follow the assignment.
  p.resort();
  p.fix_orders();
  return p;
}

}  // namespace canvas_test
