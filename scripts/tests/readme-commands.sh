#!/usr/bin/env bash
# The README's commands as pasted: every ```sh block of README.md runs from the top of the checkout, with a
# throw-away HOME and a typed keyring password, against a `make` that checks the target it is given (a dry run
# of the real Makefile) instead of building; its `make run` runs the Secret Service check of the real one, so the
# keyring lines must leave a keyring that keeps a workspace key. Beside them: the example settings of a configured
# release read as the release build reads them, and docs/benchmarks.md holds a row for every benchmark that
# `make bench` runs.
# Usage: scripts/tests/readme-commands.sh
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
report() { if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAIL: $2"; failures=$((failures + 1)); fi; }

mkdir -p "$work/bin" "$work/home"
cat >"$work/bin/make" <<EOF
#!/usr/bin/env bash
# Stands in for make: the target must be one of the Makefile's; \`make run\` checks the Secret Service as the
# real one does first. Each call is logged with its outcome.
target="\${1:-}"
if ! /usr/bin/make -s -n -C "$top" "\$@" >/dev/null 2>&1; then echo "\$* unknown" >>"$work/make.log"; exit 2; fi
if [ "\$target" = run ]; then
  /usr/bin/python3 "$top/scripts/check-secret-service.py" >/dev/null 2>&1
  echo "run keyring \$?" >>"$work/make.log"
else
  echo "\$* known" >>"$work/make.log"
fi
EOF
chmod +x "$work/bin/make"

# The blocks, one file each.
awk -v out="$work/block" '/^```sh$/ { n++; inside = 1; next } /^```$/ { inside = 0; next } inside { print > (out n ".sh") }' \
  "$top/README.md"
blocks=("$work"/block*.sh)
report "$([ -f "${blocks[0]}" ]; echo $?)" "the README holds command blocks (${#blocks[@]})"
for block in "${blocks[@]}"; do
  : >"$work/make.log"
  (cd "$top" && printf 'throw-away-password\n' | env -u DBUS_SESSION_BUS_ADDRESS -u XDG_DATA_HOME HOME="$work/home" \
     PATH="$work/bin:$PATH" bash -e "$block" >"$work/out" 2>&1)
  status=$?
  calls="$(tr '\n' ';' <"$work/make.log")"
  bad=0
  [ "$status" -eq 0 ] || bad=1
  grep -q "unknown" "$work/make.log" && bad=1
  # A block that opens the window through the keyring lines must leave an unlocked keyring.
  if grep -q "gnome-keyring-daemon" "$block"; then grep -qx "run keyring 0" "$work/make.log" || bad=1; fi
  report "$bad" "README block $(basename "$block" .sh | tr -dc 0-9): status $status, make: ${calls:-not called} $(head -c 300 "$work/out")"
done

bash "$top/scripts/build-release.sh" --check "$top/docs/release-settings.example.env" >"$work/out" 2>&1
report "$?" "the example settings of a configured release are read by scripts/build-release.sh"

benches="$(grep -c '^echo "==>' "$top/scripts/bench.sh")"
rows="$(sed -n '/^| benchmark |/,/^$/p' "$top/docs/benchmarks.md" | grep -c '^| [^-]')"
report "$([ "$rows" -eq $((benches + 1)) ]; echo $?)" "docs/benchmarks.md has a row for each of the $benches benchmarks of make bench ($((rows - 1)) rows)"
exit "$failures"
