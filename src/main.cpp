// SPDX-License-Identifier: ISC
// korvanel: replaces "quotes.bbs" in the current directory with the count of shopping days left
// until Christmas. Arguments are ignored; standard input is read only by the key wait after a
// failure at the console.
#include "core/platform.h"
#include "core/run.h"

int main() { return korvanel::run(korvanel::system_platform()); }
