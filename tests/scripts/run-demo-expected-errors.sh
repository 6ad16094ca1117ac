#!/usr/bin/env bash
# scripts/run-demo's hint names the error lines a fresh demo Mac brings before anyone does anything,
# so that a new user is not alarmed by them. The script runs as written in a copy of the project's
# layout (its installing and building left out, the build under test as build/release) and starts the
# real app on a new demo Mac; the hint must name the broken launch agent, every phrase it quotes as
# expected must turn up among the app's first error lines, and every error line up to then must be
# one of them.
# Usage: run-demo-expected-errors.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-run-demo-XXXXXX")
app_pid=
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  # A tool the app started may still write into the Mac for a moment after the app has gone.
  for _ in $(seq 1 100); do
    if rm -rf "$work" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  rm -rf "$work"
}
trap cleanup EXIT

repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/.ci" "$repo/build" "$work/bin"
cp "$source_dir/scripts/run-demo" "$repo/scripts/run-demo"
printf '#!/bin/sh\nexit 0\n' >"$repo/.ci/install-deps"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$repo/.ci/install-deps" "$work/bin/cmake"
ln -s "$build_dir" "$repo/build/release"

PATH="$work/bin:$PATH" QT_QPA_PLATFORM=offscreen bash "$repo/scripts/run-demo" >"$work/out" 2>"$work/err" &
app_pid=$!

# Wait until the hint is out; the app starts right after it.
for _ in $(seq 1 600); do
  if grep -q 'im Protokoll unten' "$work/out" 2>/dev/null || ! kill -0 "$app_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
block=$(awk '/Fehlerzeilen/ { inside = 1; print; next } inside && /^  / { print; next } inside { exit }' \
        "$work/out")
mapfile -t phrases < <(printf '%s\n' "$block" | grep -o '„[^“]*“' | sed 's/^„//; s/“$//')
if [ "${#phrases[@]}" -eq 0 ]; then
  echo "Der Hinweis von run-demo nennt keine erwarteten Fehlerzeilen:" >&2
  cat "$work/out" >&2
  exit 1
fi
if ! grep -q 'de\.kaputt\.agent' <<<"$block"; then
  echo "Der Hinweis nennt den absichtlich kaputten Autostart-Eintrag de.kaputt.agent nicht:" >&2
  printf '%s\n' "$block" >&2
  exit 1
fi

error_lines() {
  grep -E '^[0-9-]+ [0-9:.]+ \[[0-9]+\] (error|fault) ' "$work/err" || true
}
all_seen() {
  local lines phrase
  lines=$(error_lines)
  for phrase in "${phrases[@]}"; do
    grep -qF -- "$phrase" <<<"$lines" || return 1
  done
}
# Each quoted phrase in turn up among the app's error lines; on a busy machine the first scan takes a
# while.
for _ in $(seq 1 1200); do
  if all_seen || ! kill -0 "$app_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
alive=1
kill -0 "$app_pid" 2>/dev/null || alive=0
seen_all=1
all_seen || seen_all=0
if [ "$alive" -eq 1 ]; then
  kill -TERM "$app_pid"
  wait "$app_pid" || true
fi
app_pid=

failed=0
if [ "$seen_all" -ne 1 ]; then
  echo "Nicht jede als erwartet genannte Zeile kam (lief die App noch: $alive):" >&2
  printf '  „%s“\n' "${phrases[@]}" >&2
  failed=1
fi
while IFS= read -r line; do
  announced=0
  for phrase in "${phrases[@]}"; do
    if [[ $line == *"$phrase"* ]]; then
      announced=1
      break
    fi
  done
  if [ "$announced" -eq 0 ]; then
    echo "Fehlerzeile, die der Hinweis nicht ankündigt: $line" >&2
    failed=1
  fi
done < <(error_lines)
if [ "$failed" -ne 0 ]; then
  echo "--- Ausgabe" >&2
  cat "$work/out" >&2
  echo "--- Protokoll" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "Der Hinweis kündigt die ${#phrases[@]} erwarteten Fehlerzeilen an, und nur diese kamen."
