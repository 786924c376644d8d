// Change lists as peers send them: decoding must reject malformed bytes with
// an error value, and whatever decodes must survive every document operation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "doc/records.hpp"
#include "doc/sync.hpp"

namespace {

std::vector<std::uint8_t> encode(const std::vector<doc::Change>& changes) {
  std::vector<std::uint8_t> buf;
  wire::Writer w(buf);
  doc::write_changes(w, changes);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wire::Reader r(std::span(data, size));
  auto changes = doc::read_changes(r);
  if (!changes) return 0;

  // What decodes encodes to bytes that decode to the same thing.
  std::vector<std::uint8_t> once = encode(*changes);
  wire::Reader again(once);
  auto back = doc::read_changes(again);
  if (!back || !again.at_end() || encode(*back) != once) std::abort();

  // Apply to a document that already has a page with a few cards, then run
  // the tree operations on whatever the peer built.
  std::vector<doc::Page> pages(1);
  pages[0].id = 1;
  for (std::uint64_t id = 1; id <= 4; ++id) {
    doc::Node n;
    n.id = id;
    if (id > 1) n.parent = id - 1;
    n.order = static_cast<double>(id);
    pages[0].nodes.push_back(n);
  }
  std::vector<doc::Page> before = pages;
  doc::apply_all(pages, std::move(*changes));
  for (doc::Page& page : pages) {
    std::size_t count = page.nodes.size();
    page.resort();
    if (page.nodes.size() != count) std::abort();
    page.fix_orders();
    (void)page.tree();
    if (!page.nodes.empty()) {
      std::uint64_t first = page.nodes.front().id, last = page.nodes.back().id;
      std::uint64_t some[] = {first, last};
      (void)page.roots(some);
      (void)page.with_descendants(some);
      (void)page.hit({0, 0}, 3);
      (void)page.zone_at({0, 0}, {});
      page.restack(last, true, false);
      page.restack(first, false, true);
      (void)page.remove_subtree(last);
    }
  }
  std::vector<doc::Change> diff;
  if (!before.empty() && !pages.empty()) doc::diff_page(before[0], pages[0], diff);
  (void)encode(doc::snapshot(pages));
  return 0;
}
