// SPDX-License-Identifier: ISC
// Windows and DOS: no package manager installs korvanel there; its zips are unpacked by hand.
#include "brand/package_owner.h"

namespace korvanel {

PackageAnswer package_answer(const char*) { return {}; }

}  // namespace korvanel
