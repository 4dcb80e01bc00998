#!/usr/bin/env bash
# Installs the dependencies, checks the formatting and the layers of the includes, builds
# Sonavel with warnings as errors and runs every test, first under AddressSanitizer and
# UndefinedBehaviorSanitizer, then in the normal build; then builds the Debian package from
# that build and takes it through install, a headless day and purge.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
bash tools/check-format.sh
bash tools/check-layers.sh
export QT_QPA_PLATFORM=offscreen
# Tests keep their runtime files (locks, sockets) in a private folder.
export XDG_RUNTIME_DIR="$(mktemp -d)"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
jobs="$(nproc)"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONAVEL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
if [ "${SONAVEL_SKIP_SANITIZERS:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVEL_WERROR=ON -DSONAVEL_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
  ctest --test-dir build-asan --output-on-failure
fi
echo "== Tests =="
ctest --test-dir build --output-on-failure
# The Debian package from the same build (no second compile): lintian, install, a headless day
# as an unprivileged user, purge. Bounded, so that it never hangs CI.
echo "== Debian package round trip =="
timeout 1200 bash tests/package/roundtrip.sh build
