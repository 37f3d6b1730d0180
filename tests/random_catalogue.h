// Random catalogues of every shape, for the checks in pieces to be held to one check from the
// start.
#pragma once

#include <random>
#include <string>

namespace vant {

// Random catalogues of every shape: usual lines, problem lines, NULs, lone LFs, LF CR pairs,
// runs of bare line ends, and with `rare` now and then a Ctrl-Z.
inline std::string RandomCatalogue(std::mt19937& rng, bool rare) {
  std::string s;
  const int pieces = std::uniform_int_distribution<int>(0, 300)(rng);
  for (int k = 0; k < pieces; ++k) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0:
      case 1:
      case 2:
        s += "ab,cd,ef\r\n";
        break;
      case 3:
        s += "a,b\r\n";
        break;
      case 4:
        s += std::string("p,") + '\0' + "q,r\r\n";
        break;
      case 5:
        s += "p,q,r\n";
        break;
      case 6:
        s += "x\n\r";
        break;
      case 7:
        s.append(std::uniform_int_distribution<std::size_t>(1, 40)(rng), "\r\n"[k % 2]);
        break;
      case 8:
        s += ",,,\r";
        break;
      default:
        if (rare) {
          if (std::uniform_int_distribution<int>(0, 30)(rng) == 0) s += '\x1a';
        }
        s += "x,y,z";
        break;
    }
  }
  return s;
}

} // namespace vant
