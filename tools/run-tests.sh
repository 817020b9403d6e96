#!/usr/bin/env bash
# Runs every test (unit, page, end-to-end) through CTest, installing the
# Debian packages the build and the tests lack and building first if needed.
# The end-to-end tests start their own X servers; no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh program tests < /dev/null
# A build configured by tools/setup-and-run.sh has the tests off.
if [ ! -f build/build.ninja ] || ! grep -q '^BUILD_TESTING:BOOL=ON$' build/CMakeCache.txt; then
  cmake --preset default -DBUILD_TESTING=ON
fi
cmake --build --preset default -j2

export GLOWDECK_ARTIFACTS="${GLOWDECK_ARTIFACTS:-$PWD/build/e2e-artifacts}"
ctest --test-dir build --output-on-failure --no-tests=error -j2 "$@"
