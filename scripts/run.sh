#!/usr/bin/env bash
# Installs what is missing, builds the release flavour of the application and starts the workstation.
# Without a display it starts a virtual one (Xvfb) and says so; a screenshot of the window is then saved
# for a look. Ctrl+C stops the workstation, and `make run` then ends without an error.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" release app
binary="$top/build/release/bin/tessaron"

# Workspace keys live only in the Secret Service: say at once when it cannot keep one (a throw-away secret is
# stored and removed), with the remedy. The workstation still starts, and shows the credential store's message.
/usr/bin/python3 "$top/scripts/check-secret-service.py" || true

# The workstation runs as the terminal's foreground job of its own, so that Ctrl+C ends it alone.
foreground=(python3 "$top/scripts/foreground.py")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "==> Starting Tessaron (stop it with Ctrl+C)"
  exec "${foreground[@]}" "$binary"
fi

shots="$top/build/screenshots"
mkdir -p "$shots"
echo "==> No display found: starting Tessaron under a virtual display (Xvfb, 1600x1000)."
echo "    The window cannot be seen there; a screenshot is saved to $shots/tessaron.png after start-up."
echo "    Stop it with Ctrl+C."
# Under the virtual display nobody uses the accessibility bus, whose launcher would outlive a stop and hold the
# terminal: the window does not start it.
export NO_AT_BRIDGE=1 GTK_A11Y=none
exec "${foreground[@]}" xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" & app=$!
  trap "kill $app 2>/dev/null" INT TERM EXIT
  sleep 5
  import -window root "$2" && echo "    Screenshot saved: $2"
  wait $app
' run "$binary" "$shots/tessaron.png"
