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

}  // namespace cube2sphere
