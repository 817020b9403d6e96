#!/usr/bin/env bash
# Installs the Debian packages listed in .ci/packages.txt (comments and blank
# lines skipped). Uses sudo when not run as root; never prompts.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' .ci/packages.txt | grep -v '^$')

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y "${packages[@]}"
