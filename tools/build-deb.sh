#!/usr/bin/env bash
# Builds the Debian package vexa-glowdeck (debian/, debhelper over the CMake
# install) and writes its one .deb to dist/, or to the folder given as the
# first argument. The build runs on a copy of the sources in a scratch folder,
# so the checkout gets no build products; build dependencies that are missing
# (debian/control) are installed first, with sudo when not root. Then lintian
# checks the package: any error fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
out="$(realpath -m "${1:-dist}")"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if ! command -v dpkg-checkbuilddeps > /dev/null || ! command -v lintian > /dev/null \
    || ! dpkg-checkbuilddeps > /dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends dpkg-dev lintian
  "${sudo_cmd[@]}" apt-get build-dep -y "$src"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Temporary files of the tools (lintian leaves some) go with the scratch folder.
mkdir "$scratch/tmp"
export TMPDIR="$scratch/tmp"

# The sources as they stand (tracked and new files, not the ignored build
# folders); without git, everything but the build products.
mkdir "$scratch/src"
if git -C "$src" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard \
    | tar -C "$src" --null -T - --ignore-failed-read -cf - | tar -C "$scratch/src" -xf -
else
  tar -C "$src" --exclude='./build*' --exclude=./dist --exclude=./artifacts -cf - . \
    | tar -C "$scratch/src" -xf -
fi

(cd "$scratch/src" && dpkg-buildpackage -b -us -uc -j"$(nproc)")

debs=("$scratch"/vexa-glowdeck_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "build-deb: expected one .deb, found: ${debs[*]}" >&2
  exit 1
fi
lintian --fail-on error --display-info "${debs[0]}"

mkdir -p "$out"
cp "${debs[0]}" "$out/"
echo "build-deb: wrote $out/$(basename "${debs[0]}")"
