#pragma once
// Telling cheaply whether a page may have changed since some earlier point,
// so that work derived from its cards (the overview map's picture, the
// painting index, the end-of-frame undo compare) is redone only then. A key
// names the page's place, identity, size, storage and revision: the change
// records' apply moves the revision, and the application moves it for every
// frame that had input and whenever the page was replaced or grew.
#include <cstddef>
#include <cstdint>

#include "doc/lib.hpp"

namespace ui::canvas {

struct PageKey {
  std::size_t index = SIZE_MAX;  // the page's place among the pages
  std::uint64_t id = 0;
  std::uint64_t revision = 0;
  std::size_t count = 0;
  const void* data = nullptr;  // the card list's storage: a new list is a new page

  static PageKey of(const doc::Page& p, std::size_t index) {
    return {index, p.id, p.revision, p.nodes.size(), static_cast<const void*>(p.nodes.data())};
  }
  // The same page, whatever its revision.
  bool same_place(const PageKey& o) const { return index == o.index && id == o.id && count == o.count && data == o.data; }
  friend bool operator==(const PageKey&, const PageKey&) = default;
};

}  // namespace ui::canvas
