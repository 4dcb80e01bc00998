#!/usr/bin/env bash
# Installs the dependencies, builds Sonavel and starts it from its program folder.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target Sonavel Update -j"$(nproc)"
cd build/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Sonavel under Xvfb."
  exec xvfb-run -a -s "-screen 0 1366x768x24" ./Sonavel
fi
exec ./Sonavel
