// The pure geometry of angle widening and the widened aspect cone, in double
// precision. Widening by m pixels on each side of a 320-pixel screen scales
// horizontal tangents by (160 + m) / 160.
#include <cmath>
#include <numbers>

#include "gpu/ws_aspect_cone.h"

namespace {
constexpr double kQ12Turn = 4096.0;
constexpr double kHalfWidth = 160.0;
}  // namespace

int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin) {
  if (margin <= 0 || angle == 0) return angle;
  if ((uint32_t)angle > 1023u) return 1023;
  const double theta = angle * 2.0 * std::numbers::pi / kQ12Turn;
  const double widened = std::atan(std::tan(theta) * (margin + kHalfWidth) / kHalfWidth) * kQ12Turn /
                         (2.0 * std::numbers::pi);
  const double q = std::round(widened);  // half away from zero
  return q < 1.0 ? 1 : (q > 1023.0 ? 1023 : (int32_t)q);
}

int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t threshold, int32_t margin) {
  if (threshold < 1 || threshold > 1023 || margin < 0) return 0;
  const double l = std::hypot((double)fx, (double)fz);
  if (l < 1.0) return 0;
  const double flat = (double)fx * x + (double)fz * z;
  const double depth = (flat + (double)fy * y) / 4096.0;
  if (depth <= 0.0) return 0;
  const double c = threshold / 1024.0;
  const double t = std::sqrt((1.0 - c * c) / (c * c));
  const double vertical = ((double)fy * flat - l * l * y) / (4096.0 * l);
  if (std::fabs(vertical) > t * depth) return 0;
  const double horizontal = ((double)fz * x - (double)fx * z) / l;
  return std::fabs(horizontal) <= t * depth * (kHalfWidth + margin) / kHalfWidth ? 1 : 0;
}
