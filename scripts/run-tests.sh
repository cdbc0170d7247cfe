#!/usr/bin/env bash
# Builds korvanel with warnings as errors and runs the whole test suite, on the release build and
# under the sanitizers. On a fresh Debian machine it first installs what they need.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake g++ make libgtest-dev python3 faketime strace util-linux \
  dpkg-dev clang-format g++-mingw-w64-x86-64-posix wine64

# korvanel.exe first: the release build's suite runs it under Wine. Then the same suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
for preset in ci asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset"
done
