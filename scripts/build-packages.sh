#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Builds every package of a release from this tree and writes them to OUT_DIR (build/release)
# with their SHA256SUMS: on x86-64 the .debs for amd64, arm64 and armhf, the Windows zip and
# the DOS zip; elsewhere the .deb of the machine's own system. Each package is built in a folder
# of its own there, with the presets' settings alone: no tests, the board settings' defaults, and
# none of the compiler flags the environment may hold. Two clones of one commit give the same
# bytes (see docs/building.md).
# Usage: scripts/build-packages.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/release}")
presets=(default)
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  presets+=(windows dos arm64 armhf)
fi
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.zip "$out"/*.ZIP "$out/SHA256SUMS"
for preset in "${presets[@]}"; do
  cmake --preset "$preset" -B "$out/$preset" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$out/$preset" -j "$jobs" >/dev/null
  rm -rf "$out/$preset/packages"
  cpack --config "$out/$preset/CPackConfig.cmake" -B "$out/$preset/packages" >/dev/null
  find "$out/$preset/packages" -maxdepth 1 -type f -exec mv -t "$out" {} +
done
cd "$out"
shopt -s nullglob
packages=(*.deb *.zip *.ZIP)
sha256sum -- "${packages[@]}" | LC_ALL=C sort -k 2 >SHA256SUMS
cat SHA256SUMS
