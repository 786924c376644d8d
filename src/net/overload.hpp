#pragma once
// A visitor made of lambdas, one per alternative.
namespace net {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace net
