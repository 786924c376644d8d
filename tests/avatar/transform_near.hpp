// Compares two affine transforms entry by entry, for the motion tests.
#pragma once

#include <gtest/gtest.h>

#include "avatar/geometry.hpp"

inline void expect_near(const avatar::Transform& got, const avatar::Transform& want, double eps = 1e-9) {
  EXPECT_NEAR(got.a, want.a, eps);
  EXPECT_NEAR(got.b, want.b, eps);
  EXPECT_NEAR(got.c, want.c, eps);
  EXPECT_NEAR(got.d, want.d, eps);
  EXPECT_NEAR(got.e, want.e, eps);
  EXPECT_NEAR(got.f, want.f, eps);
}
