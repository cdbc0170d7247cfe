// korvanel: replaces "quotes.bbs" in the current directory with the count of shopping days left
// until Christmas. Arguments are ignored and standard input is never read.
#include "platform.h"
#include "run.h"

int main() { return korvanel::run(korvanel::system_platform()); }
