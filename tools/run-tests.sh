#!/usr/bin/env bash
# Runs every test (unit, page, end-to-end) through CTest, building first if
# needed. The end-to-end tests start their own X servers; no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f build/build.ninja ]; then
  cmake --preset default
fi
cmake --build --preset default -j2

export GLOWDECK_ARTIFACTS="${GLOWDECK_ARTIFACTS:-$PWD/build/e2e-artifacts}"
ctest --test-dir build --output-on-failure --no-tests=error -j2 "$@"
