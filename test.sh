#!/usr/bin/env bash
# Installs the dependencies, checks the formatting and the layers of the includes, builds
# Sonavel with warnings as errors and runs every test, in the normal build and under
# AddressSanitizer and UndefinedBehaviorSanitizer; then builds the Debian package from the
# normal build and takes it through install, a headless day and purge.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
bash tools/install-browser-driver.sh
bash tools/check-format.sh
bash tools/check-layers.sh
export QT_QPA_PLATFORM=offscreen
# Tests keep their runtime files (locks, sockets) in a private folder.
export XDG_RUNTIME_DIR="$(mktemp -d)"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
jobs="$(nproc)"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONAVEL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
# The tests mostly wait for sound and clocks, so they run side by side, and the normal build's
# tests run while the sanitizer build compiles. A test that fails is run once more, and its
# first failure stays in the output: a fault that repeats still fails the run.
normal_log="$(mktemp)"
ctest --test-dir build -j"$jobs" --repeat until-pass:2 --output-on-failure >"$normal_log" 2>&1 &
normal_tests=$!
sanitizers_ok=0
if [ "${SONAVEL_SKIP_SANITIZERS:-0}" != "1" ]; then
  # The benchmark programs are not built with the sanitizers: they are run by hand.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVEL_WERROR=ON -DSONAVEL_SANITIZE=ON \
    -DSONAVEL_BENCH=OFF >/dev/null
  if cmake --build build-asan -j"$jobs"; then sanitizers_ok=1; fi
fi
normal_ok=0
wait "$normal_tests" && normal_ok=1
echo "== Tests =="
cat "$normal_log"
rm -f "$normal_log"
[ "$normal_ok" = 1 ] || exit 1
if [ "${SONAVEL_SKIP_SANITIZERS:-0}" != "1" ]; then
  [ "$sanitizers_ok" = 1 ] || exit 1
  echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
  ctest --test-dir build-asan -j"$jobs" --repeat until-pass:2 --output-on-failure
fi
# The Debian package from the same build (no second compile): lintian, install, a headless day
# as an unprivileged user, purge. Bounded, so that it never hangs CI.
echo "== Debian package round trip =="
timeout 1200 bash tests/package/roundtrip.sh build
