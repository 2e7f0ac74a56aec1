#!/usr/bin/env bash
# Starts the workstation's window: scripts/start-window.sh <binary> (what `make run` does once it is built).
# With a display, the window opens there. Without one it opens under a virtual display (Xvfb), and a screenshot
# is saved once the page has drawn its first screen: build/screenshots/tessaron.png, or $TESSARON_SCREENSHOT.
# Either way the time from the start of `make run` (TESSARON_RUN_STARTED, seconds since the epoch; now by
# default) to the window is printed.
#
# Ctrl+C, or a SIGTERM to make or to this script, ends the window and everything started for it: the virtual
# display, the session bus and the accessibility bus of the window. The terminal shows the project's own lines
# and the real errors; what those buses say goes to build/run/session-bus.log.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$1"
started="${TESSARON_RUN_STARTED:-$(date +%s.%N)}"
foreground=(python3 "$top/scripts/foreground.py")
since_start() { awk -v from="$started" -v now="$(date +%s.%N)" 'BEGIN { printf "%.1f", now - from }'; }

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "==> Starting Tessaron (stop it with Ctrl+C)"
  if [ -n "${DISPLAY:-}" ] && command -v xwininfo >/dev/null; then
    # The time to the window: when a window of that name is mapped.
    (for _ in $(seq 1200); do
       if xwininfo -root -tree 2>/dev/null | grep -q '"Tessaron"'; then
         echo "    The window is open, $(since_start) s after the start of make run."
         exit 0
       fi
       sleep 0.1
     done) &
  fi
  exec "${foreground[@]}" "$binary"
fi

shot="${TESSARON_SCREENSHOT:-$top/build/screenshots/tessaron.png}"
logs="$top/build/run"
mkdir -p "$(dirname "$shot")" "$logs"
echo "==> No display found: starting Tessaron under a virtual display (Xvfb, 1600x1000)."
echo "    The window cannot be seen there; a screenshot is saved to $shot once it has drawn."
echo "    Stop it with Ctrl+C."
export TESSARON_SHOT="$shot" TESSARON_RUN_STARTED="$started" TESSARON_BUS_LOG="$logs/session-bus.log"
# Nobody uses the accessibility bus under the virtual display: GTK does not ask for it. The web view always
# does, and a session bus that starts it on demand says so on the terminal (and leaves it running after a
# stop): the window's start runs that bus's launcher itself, beside the window, its lines in the log.
export NO_AT_BRIDGE=1
exec "${foreground[@]}" xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  set -u
  bus=
  # Without a session bus of the caller (whose Secret Service keeps the workspace keys), the window gets one of
  # its own, which ends with it.
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec {bus_out}< <(exec dbus-daemon --session --nofork --nopidfile --print-address 2>>"$TESSARON_BUS_LOG")
    bus=$!
    read -r DBUS_SESSION_BUS_ADDRESS <&"$bus_out" && export DBUS_SESSION_BUS_ADDRESS
  fi
  a11y=
  if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately >>"$TESSARON_BUS_LOG" 2>&1 & a11y=$!
  fi
  "$1" & app=$!
  stop() { kill "$app" ${a11y:+"$a11y"} ${bus:+"$bus"} 2>/dev/null; }
  trap "stop; exit 0" INT TERM
  trap stop EXIT
  python3 "$2" "$TESSARON_SHOT" "$TESSARON_RUN_STARTED" "$app" &
  wait "$app"
' start-window "$binary" "$top/scripts/screenshot-when-drawn.py"
