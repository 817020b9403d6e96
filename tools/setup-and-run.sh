#!/usr/bin/env bash
# Installs the Debian packages the program needs (not the tests': those come
# with tools/run-tests.sh), builds the program and runs it.
#
# On a desktop (DISPLAY set) the program simply runs until you choose Quit in
# its tray menu. Without a display it shows itself working on a private
# virtual desktop (Xvfb + openbox + picom + a blue background): it starts
# the program, moves the pointer, clicks, types a key, saves
# artifacts/screenshot.png and stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh program < /dev/null
if [ ! -f build/build.ninja ]; then
  # The tests' tools (GoogleTest, node, pytest) are not installed yet.
  cmake --preset default -DBUILD_TESTING=OFF
fi
cmake --build --preset default -j2 --target vexa-glowdeck

if [ -n "${DISPLAY:-}" ]; then
  exec build/vexa-glowdeck
fi

mkdir -p artifacts
work="$(mktemp -d)"
pids=()
# Newest first, each waited for: the program ends before the X server it
# draws on, so its log ends as a quit's does.
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[$i]}"
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number, then the desktop, each part started in its own
# process group so that the clean-up ends it with everything it spawned.
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
setsid Xvfb "$DISPLAY" -screen 0 1920x1080x24 +extension RANDR -nolisten tcp -noreset \
  > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
output="$(xrandr --query | awk '/ connected/ {print $1; exit}')"
xrandr --output "$output" --primary

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME/com.vexa.glowdeck" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 1 > "$XDG_CONFIG_HOME/com.vexa.glowdeck/onboarded"  # past the first-run welcome
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")

setsid openbox --sm-disable > "$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
setsid picom --backend xrender --config /dev/null > "$work/picom.log" 2>&1 &
pids+=($!)
# picom names its window as it takes the compositing manager's selection.
for _ in $(seq 100); do xwininfo -root -children 2>/dev/null | grep -q '"picom"' && break; sleep 0.1; done
hsetroot -solid '#2060c0' > /dev/null

setsid build/vexa-glowdeck 2> artifacts/vexa-glowdeck.stderr &
pids+=($!)
for _ in $(seq 300); do grep -q 'keyboard thread up' artifacts/vexa-glowdeck.stderr && break; sleep 0.1; done
sleep 2  # the pages finish loading

xdotool mousemove 700 450
sleep 0.5
# The first pulse and chip pay WebKit's first-use costs; the shown ones come after.
xdotool click 3
xdotool key Escape
sleep 2.5
xdotool click 1
xdotool mousemove 760 480
xdotool key shift+g
sleep 0.35
import -window root artifacts/screenshot.png
echo "saved artifacts/screenshot.png; the program's log is in artifacts/vexa-glowdeck.stderr"
