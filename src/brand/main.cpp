// SPDX-License-Identifier: ISC
// korvanel-brand: puts a board's name and dial-in number into a built korvanel program.
#include "brand.h"

int main(int argc, char** argv) {
  return korvanel::brand(korvanel::system_tool_platform(argc, argv));
}
