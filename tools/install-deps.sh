#!/usr/bin/env bash
# Installs the Debian packages this machine lacks from the lists named:
# "program" (.ci/packages-program.txt: build and run) and "tests"
# (.ci/packages-tests.txt: what the tests add); both when none is named.
# apt is not asked at all when everything is installed. Uses sudo when not
# root; apt never prompts.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=("$@")
[ "${#lists[@]}" -gt 0 ] || lists=(program tests)

wanted=()
for list in "${lists[@]}"; do
  file=".ci/packages-$list.txt"
  if [ ! -f "$file" ]; then
    echo "install-deps: no package list '$list' (expected $file; the lists are program, tests)" >&2
    exit 2
  fi
  mapfile -t -O "${#wanted[@]}" wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$file" | grep -v '^$')
done

# One query for all: names dpkg does not know at all are simply not printed.
mapfile -t installed < <(dpkg-query -W -f '${Package} ${db:Status-Status}\n' "${wanted[@]}" 2> /dev/null \
  | awk '$2 == "installed" {print $1}')
missing=()
for package in "${wanted[@]}"; do
  case " ${installed[*]} " in
    *" $package "*) ;;
    *) missing+=("$package") ;;
  esac
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "install-deps: installing ${#missing[@]} Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another apt at work (an unattended upgrade) is waited for, not failed on.
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y "${missing[@]}"
