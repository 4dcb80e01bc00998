#!/usr/bin/env bash
# Builds the Debian package sonavel_<version>-<release>_<arch>.deb with CPack's DEB generator
# from the build tree (default: build), configuring and building only what is missing, and
# prints the package's path. The version is the project's (CMakeLists.txt), as in the program.
#
#   tools/build-deb.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
else
  # The install rules are read afresh (a checkout may have changed them); no compile.
  cmake "$build" >/dev/null
fi
cmake --build "$build" --target Sonavel Update SonavelOffice -j"$(nproc)" >&2
rm -f "$build"/sonavel_*.deb
(cd "$build" && cpack -G DEB -B "$build" >&2)
# CPack's own working folder is not needed afterwards.
rm -rf "$build/_CPack_Packages"
ls "$build"/sonavel_*.deb
