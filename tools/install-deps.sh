#!/usr/bin/env bash
# Installs the Debian packages this machine lacks from the lists named:
# "program" (.ci/packages-program.txt: build and run) and "tests"
# (.ci/packages-tests.txt: what the tests add); both when none is named.
# apt is not asked at all when everything is installed. Uses sudo when not
# root; apt never prompts.
#
# A line may end with the Debian releases it is for, by codename, e.g.
# "libkscreen-bin [trixie]"; a line without is for every release. The
# release is this system's (VERSION_CODENAME in /etc/os-release).
#
# Packages come without their recommendations: for the program they are media
# codecs, video drivers, autotools...; for the test desktops a display
# manager, a network manager, PackageKit, Plymouth, PipeWire, a whole X.Org
# server. Neither the build, the program nor the tests use them; what the
# tests do use is named in the lists.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=("$@")
[ "${#lists[@]}" -gt 0 ] || lists=(program tests)

release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"

# packages_of FILE: the packages FILE lists for this release, one a line.
packages_of() {
  sed -e 's/#.*//' "$1" | awk -v release="$release" -v file="$1" '
    NF == 0 { next }
    NF == 1 { print $1; next }
    NF == 2 && $2 ~ /^\[[a-z,]+\]$/ {
      n = split(substr($2, 2, length($2) - 2), releases, ",")
      for (i = 1; i <= n; i++) if (releases[i] == release) print $1
      next
    }
    { printf "install-deps: %s: cannot read \"%s\" (a package, then its releases as [a,b])\n", file, $0 > "/dev/stderr"; exit 2 }
  '
}

# missing_from LIST: the packages of .ci/packages-LIST.txt that are not installed.
missing_from() {
  local file=".ci/packages-$1.txt" wanted installed package
  if [ ! -f "$file" ]; then
    echo "install-deps: no package list '$1' (expected $file; the lists are program, tests)" >&2
    exit 2
  fi
  local listed
  listed="$(packages_of "$file")" || exit 2
  mapfile -t wanted <<< "$listed"
  # One query for all: names dpkg does not know at all are simply not printed.
  mapfile -t installed < <(dpkg-query -W -f '${Package} ${db:Status-Status}\n' "${wanted[@]}" \
    2> /dev/null | awk '$2 == "installed" {print $1}')
  for package in "${wanted[@]}"; do
    case " ${installed[*]} " in
      *" $package "*) ;;
      *) echo "$package" ;;
    esac
  done
}

declare -A missing
any=no
for list in "${lists[@]}"; do
  missing[$list]="$(missing_from "$list" | tr '\n' ' ')"
  [ -z "${missing[$list]// /}" ] || any=yes
done
[ "$any" = yes ] || exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt at work (an unattended upgrade) is waited for, not failed on.
apt_get=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update
for list in "${lists[@]}"; do
  read -r -a packages <<< "${missing[$list]}"
  [ "${#packages[@]}" -gt 0 ] || continue
  echo "install-deps: installing ${#packages[@]} Debian packages for the $list: ${packages[*]}"
  "${apt_get[@]}" install -y --no-install-recommends "${packages[@]}"
done
