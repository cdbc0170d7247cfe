// SPDX-License-Identifier: ISC
// korvanel-brand: puts a board's name and dial-in number into a built korvanel program.
#include <span>

#include "brand.h"

int main(int argc, char** argv) {
  return korvanel::brand(std::span<const char* const>(argv + (argc > 0), argv + argc),
                         korvanel::system_program_files(), korvanel::system_platform());
}
