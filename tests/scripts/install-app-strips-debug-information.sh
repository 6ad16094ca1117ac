#!/usr/bin/env bash
# install-app puts the app's programs into the simulated Mac without their debug information, while
# the build folder keeps it: a build folder whose app and helper are a program with debug sections is
# installed, and the bundle's copies must have none, still run, and be the ones the signature
# records name.
# Usage: install-app-strips-debug-information.sh VELMORA_SIM DEBUG_INFO_PROBE
set -euo pipefail
sim=$1
probe=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-install-app-XXXXXX")
trap 'rm -rf "$work"' EXIT
build="$work/build"
mkdir -p "$build/Velmora" "$build/Helper"
cp "$probe" "$build/Velmora/velmora"
cp "$probe" "$build/Helper/velmora-helper"

debug_sections() {
  readelf --section-headers --wide "$1" | grep -o '\.z\?debug_[a-z_]*' || true
}

failed=0
fail() {
  echo "FEHLER: $*" >&2
  failed=1
}

for program in "$build/Velmora/velmora" "$build/Helper/velmora-helper"; do
  if [ -z "$(debug_sections "$program")" ]; then
    echo "Die Vorlage $program hat keine Debug-Informationen; der Test prüft so nichts." >&2
    exit 1
  fi
done
build_sums=$(sha256sum "$build/Velmora/velmora" "$build/Helper/velmora-helper")

"$sim" create "$work/mac" --preset empty >/dev/null
"$sim" install-app "$work/mac" --from "$build"

macos="$work/mac/Applications/Velmora.app/Contents/MacOS"
signatures="$work/mac/.simulator/signatures.json"
for program in "$macos/Velmora" "$macos/VelmoraHelper"; do
  left=$(debug_sections "$program" | sort -u | tr '\n' ' ')
  if [ -n "$left" ]; then
    fail "$program trägt noch Debug-Abschnitte: $left"
  fi
  if [ "$("$program")" != "DebugInfoProbe läuft" ]; then
    fail "$program läuft nicht mehr"
  fi
  sum=$(sha256sum "$program" | cut -d' ' -f1)
  if ! grep -q "\"$sum\"" "$signatures"; then
    fail "Die Signatur nennt nicht den Inhalt von $program"
  fi
done

if [ "$(sha256sum "$build/Velmora/velmora" "$build/Helper/velmora-helper")" != "$build_sums" ]; then
  fail "Die Programme im Build-Ordner haben sich verändert"
fi
for program in "$build/Velmora/velmora" "$build/Helper/velmora-helper"; do
  if [ -z "$(debug_sections "$program")" ]; then
    fail "$program im Build-Ordner hat seine Debug-Informationen verloren"
  fi
done

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "Installiert ohne Debug-Informationen; der Build-Ordner behält sie."
