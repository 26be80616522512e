#include "sampler.h"

namespace cube2sphere {

std::optional<Interp> ParseInterp(std::string_view name) {
  if (name == "nearest") return Interp::kNearest;
  if (name == "bilinear") return Interp::kBilinear;
  if (name == "bicubic") return Interp::kBicubic;
  return std::nullopt;
}

std::string_view InterpName(Interp interp) {
  switch (interp) {
    case Interp::kNearest:
      return "nearest";
    case Interp::kBilinear:
      return "bilinear";
    case Interp::kBicubic:
      return "bicubic";
  }
  return "bicubic";
}

namespace {

double Bspline(double x) {
  x = std::abs(x);
  if (x < 1) return 2.0 / 3 - x * x + x * x * x / 2;
  if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
  return 0;
}

// The integral of the cubic B-spline from -infinity to x.
double BsplineIntegral(double x) {
  const double a = std::abs(x);
  double half;  // the integral from 0 to |x|
  if (a < 1)
    half = 2 * a / 3 - a * a * a / 3 + a * a * a * a / 8;
  else if (a < 2)
    half = 0.5 - (2 - a) * (2 - a) * (2 - a) * (2 - a) / 24;
  else
    half = 0.5;
  return x < 0 ? 0.5 - half : 0.5 + half;
}

// The B-spline averaged over a box `box` wide centred on x.
double Widened(double x, double box) {
  if (box <= 0) return Bspline(x);
  return (BsplineIntegral(x + box / 2) - BsplineIntegral(x - box / 2)) / box;
}

SplineTable MakeTable() {
  SplineTable table;
  constexpr int n = SplineTable::kSteps;
  for (int b = 0; b < SplineTable::kBoxes; ++b) {
    const double box = static_cast<double>(b) / SplineTable::kBoxSteps;
    // Position n - k holds the weights of position k in reverse order.
    for (int k = 0; k <= n / 2; ++k) {
      const double t = static_cast<double>(k) / n;
      double w[4], sum = 0;
      for (int i = 0; i < 4; ++i) sum += w[i] = Widened(t - (i - 1), box);
      // The taps beyond -1 and 2 are left out; the four kept carry their share.
      std::int16_t fixed[4];
      int fixedSum = 0, largest = 0;
      for (int i = 0; i < 4; ++i) {
        w[i] /= sum;
        fixedSum += fixed[i] =
            static_cast<std::int16_t>(std::lround(w[i] * SplineTable::kFixedOne));
        if (w[i] > w[largest]) largest = i;
      }
      fixed[largest] =
          static_cast<std::int16_t>(fixed[largest] + SplineTable::kFixedOne - fixedSum);
      for (int i = 0; i < 4; ++i) {
        table.w[b][k][i] = static_cast<float>(w[i]);
        table.fixed[b][k][i] = fixed[i];
        if (k == n - k) continue;
        table.w[b][n - k][3 - i] = static_cast<float>(w[i]);
        table.fixed[b][n - k][3 - i] = fixed[i];
      }
    }
  }
  return table;
}

}  // namespace

const SplineTable& Splines() {
  static const SplineTable table = MakeTable();
  return table;
}

}  // namespace cube2sphere
