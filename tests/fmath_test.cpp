// The engine's own maths helpers: rounding to whole numbers, ties to even, at the edges of
// the 32-bit range.
#include <gtest/gtest.h>

#include <limits>

#include "base/fmath.h"

namespace {

TEST(RoundHalfEven, TiesGoToEvenAndTheRangeIsClamped) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    int32_t rounded;
  } cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},   {-0.5, 0},  {-1.5, -2}, {-2.5, -2},
      {0.49999999999999994, 0}, {2.5000000000000004, 3}, {-2.5000000000000004, -3},
      {2147483646.5, 2147483646}, {2147483646.75, 2147483647}, {2147483647.0, 2147483647},
      {2147483647.5, 2147483647}, {3e9, 2147483647}, {kInfinity, 2147483647},
      {-2147483647.5, -2147483647 - 1}, {-2147483648.0, -2147483647 - 1}, {-2147483648.5, -2147483647 - 1},
      {-3e9, -2147483647 - 1}, {-kInfinity, -2147483647 - 1}, {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.rounded) << c.x;
}

}  // namespace
