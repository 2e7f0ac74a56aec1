#!/usr/bin/env bash
# Installs what is missing, builds the release flavour and starts the workstation. Without a display it
# starts a virtual one (Xvfb) and says so; a screenshot of the window is then saved for a look.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" release
binary="$top/build/release/bin/tessaron"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "==> Starting Tessaron"
  exec "$binary"
fi

shots="$top/build/screenshots"
mkdir -p "$shots"
echo "==> No display found: starting Tessaron under a virtual display (Xvfb, 1600x1000)."
echo "    The window cannot be seen there; a screenshot is saved to $shots/tessaron.png after start-up."
echo "    Stop it with Ctrl+C."
exec xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" & app=$!
  trap "kill $app 2>/dev/null" INT TERM EXIT
  sleep 5
  import -window root "$2" && echo "    Screenshot saved: $2"
  wait $app
' run "$binary" "$shots/tessaron.png"
