#!/usr/bin/env bash
# Installs what is missing, builds the release flavour of the application and starts the workstation.
# Without a display it starts a virtual one (Xvfb) and says so; a screenshot of the window is then saved
# for a look (scripts/start-window.sh). Ctrl+C, or a SIGTERM to make, stops the workstation, and `make run`
# then ends without an error. Only what changed is built again, so a second start takes seconds.
set -euo pipefail
export TESSARON_RUN_STARTED="$(date +%s.%N)"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" release app
binary="$top/build/release/bin/tessaron"

# Workspace keys live only in the Secret Service: say at once when it cannot keep one (a throw-away secret is
# stored and removed), with the remedy. The workstation still starts, and shows the credential store's message.
/usr/bin/python3 "$top/scripts/check-secret-service.py" || true

exec bash "$top/scripts/start-window.sh" "$binary"
