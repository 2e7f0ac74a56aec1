#!/usr/bin/env bash
# Builds an organisation's configured release from its settings file: scripts/build-release.sh [--check] <settings>
# (`make release SETTINGS=<settings>`). The application lands in build/configured-release/bin/tessaron.
#
# The settings file is data, never run: one NAME=value a line (the value as it stands, or in single or double
# quotes), blank lines and # comments. Every name is one of the web build's settings (web/vite.config.ts) or of
# the host's (host/CMakeLists.txt); any other name is refused, and so are the model vendors' keys, which are the
# user's own. TESSARON_TRUST_BUNDLE names a file, relative to the settings file's folder. Where the host's
# origin of a service is not given, it is the origin of the web's address of it (CLOUD_RUNTIME_URL gives
# TESSARON_CLOUD_ORIGIN, GEMINI_API_BASE TESSARON_GENERATIVE_LANGUAGE_ORIGIN, NVIDIA_API_BASE
# TESSARON_INFERENCE_ORIGIN, PINECONE_HOST TESSARON_STATUTE_INDEX_ORIGIN), so that the host lets the page reach
# it and attaches the user's key there. docs/release.md lists the names.
#
# --check: reads and checks the file, prints what the build would be given, and builds nothing.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
check_only=0
if [ "${1:-}" = --check ]; then check_only=1; shift; fi
if [ "$#" -ne 1 ]; then
  echo "usage: scripts/build-release.sh [--check] <settings file>   (or: make release SETTINGS=<settings file>)" >&2
  exit 2
fi
settings="$1"
if [ ! -f "$settings" ]; then
  echo "build-release: no settings file at $settings" >&2
  exit 2
fi
settings_dir="$(cd "$(dirname "$settings")" && pwd)"

web_names="$(sed -n '/^const BUILD_SETTINGS = \[/,/^\]/p' "$top/web/vite.config.ts" | grep -o '"[A-Z_]*"' | tr -d '"')"
host_names="TESSARON_CLOUD_ORIGIN TESSARON_AUTH_DOMAIN TESSARON_INFERENCE_ORIGIN TESSARON_GENERATIVE_LANGUAGE_ORIGIN
  TESSARON_VECTOR_CONTROL_ORIGIN TESSARON_VECTOR_INDEX_DOMAIN TESSARON_STATUTE_INDEX_ORIGIN TESSARON_UPDATE_ENDPOINT
  TESSARON_UPDATER_PUBKEY TESSARON_TRUST_BUNDLE"
refused_names="GEMINI_API_KEY NVIDIA_API_KEY PINECONE_API_KEY"
is_one_of() { local name="$1"; shift; for n in $*; do [ "$n" = "$name" ] && return 0; done; return 1; }

declare -A web=() host=()
line_number=0
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  line="${line%$'\r'}"
  case "$line" in ''|'#'*) continue ;; esac
  if [[ ! "$line" =~ ^([A-Z][A-Z0-9_]*)=(.*)$ ]]; then
    echo "build-release: $settings:$line_number is not NAME=value" >&2
    exit 1
  fi
  name="${BASH_REMATCH[1]}" value="${BASH_REMATCH[2]}"
  if [[ "$value" =~ ^\'(.*)\'$ ]] || [[ "$value" =~ ^\"(.*)\"$ ]]; then value="${BASH_REMATCH[1]}"; fi
  if is_one_of "$name" "$refused_names"; then
    echo "build-release: $settings:$line_number: $name is the user's own key and never enters a build" >&2
    exit 1
  elif is_one_of "$name" "$web_names"; then
    web[$name]="$value"
  elif is_one_of "$name" "$host_names"; then
    host[$name]="$value"
  else
    echo "build-release: $settings:$line_number: $name is no build setting (docs/release.md lists them)" >&2
    exit 1
  fi
done <"$settings"

if [ -n "${host[TESSARON_TRUST_BUNDLE]:-}" ]; then
  case "${host[TESSARON_TRUST_BUNDLE]}" in
    /*) ;;
    *) host[TESSARON_TRUST_BUNDLE]="$settings_dir/${host[TESSARON_TRUST_BUNDLE]}" ;;
  esac
fi
origin_of() { printf '%s' "$1" | sed -E 's#^([a-zA-Z][a-zA-Z0-9+.-]*://[^/?#]+).*#\1#'; }
for pair in CLOUD_RUNTIME_URL:TESSARON_CLOUD_ORIGIN GEMINI_API_BASE:TESSARON_GENERATIVE_LANGUAGE_ORIGIN \
            NVIDIA_API_BASE:TESSARON_INFERENCE_ORIGIN PINECONE_HOST:TESSARON_STATUTE_INDEX_ORIGIN; do
  from="${pair%%:*}" to="${pair#*:}"
  if [ -n "${web[$from]:-}" ] && [ -z "${host[$to]:-}" ]; then host[$to]="$(origin_of "${web[$from]}")"; fi
done

cmake_settings=()
for name in $(printf '%s\n' "${!host[@]}" | sort); do cmake_settings+=("-D$name=${host[$name]}"); done
echo "==> A configured release from $settings"
for name in $(printf '%s\n' "${!web[@]}" | sort); do echo "    web:  $name"; done
for name in $(printf '%s\n' "${!host[@]}" | sort); do echo "    host: $name=${host[$name]}"; done
if [ "$check_only" -eq 1 ]; then exit 0; fi

# Nothing of the environment's own build settings reaches this build: only the file's.
for name in $web_names; do unset "$name"; done
for name in "${!web[@]}"; do export "$name=${web[$name]}"; done
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false
bash "$top/scripts/install-deps.sh"
TESSARON_BUILD_NAME=configured-release bash "$top/scripts/build.sh" release app "${cmake_settings[@]}"
echo "==> The configured release: $top/build/configured-release/bin/tessaron"
