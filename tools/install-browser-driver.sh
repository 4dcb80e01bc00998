#!/usr/bin/env bash
# Installs the browser test's driver, puppeteer-core at the version of tests/browser's lock
# file, into tests/browser/node_modules (npm ci, from the npm registry). It drives Debian's
# Chromium (tools/install-deps.sh): no browser is downloaded. Does nothing when the installed
# copy matches the lock file.
set -euo pipefail
cd "$(dirname "$0")/../tests/browser"
if cmp -s package-lock.json node_modules/.sonavel-lock 2>/dev/null; then
  exit 0
fi
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund
cp package-lock.json node_modules/.sonavel-lock
