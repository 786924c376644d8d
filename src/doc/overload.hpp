#pragma once
// Internal to doc: one visitor from several lambdas, for std::visit.
namespace doc::detail {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace doc::detail
