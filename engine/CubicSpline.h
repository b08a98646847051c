// The Catmull-Rom cubic through y1 (at t = 0) and y2 (at t = 1), in a
// header so that the cubic mixer can tabulate it when it is compiled.
#pragma once

constexpr double CatmullRom(double y0, double y1, double y2, double y3, double t) {
  return y1 + t * ((y2 - y0) * 0.5) + t * t * (y0 + (y2 + y2) - (5 * y1 + y3) * 0.5) +
         t * t * t * ((y3 + 3 * (y1 - y2) - y0) * 0.5);
}
