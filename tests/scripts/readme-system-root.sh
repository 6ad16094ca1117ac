#!/usr/bin/env bash
# Runs every command of the README's block under "The system root" as it is written, against a fresh
# folder: the README's build/release becomes the build under test and /tmp/mac a new temporary folder.
# Each command must exit 0. The last one starts the app: it runs (offscreen, as the environment says)
# until it holds its instance lock and listens for activations, and then it is asked to quit, which it
# must do with 0.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-readme-XXXXXX")
app_pid=
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  # A helper started on demand for this Mac ends with its idle time, and a tool the app started just
  # before it quit (a look-up it no longer waits for) ends on its own: either may still write into the
  # Mac for a moment after the app has gone, so the folder is removed once they have stopped.
  for _ in $(seq 1 100); do
    if rm -rf "$work" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  rm -rf "$work"
}
trap cleanup EXIT
mac="$work/mac"

mapfile -t commands < <(awk '
  /^## The system root/ { section = 1; next }
  section && /^## / { exit }
  section && /^```sh$/ { code = 1; next }
  code && /^```$/ { exit }
  code { print }
' "$source_dir/README.md")
if [ "${#commands[@]}" -lt 2 ]; then
  echo "Der Block unter „The system root“ fehlt im README oder ist zu kurz." >&2
  exit 1
fi

as_here() {
  local line=$1
  line=${line//build\/release/$build_dir}
  line=${line//\/tmp\/mac/$mac}
  printf '%s' "$line"
}

cd "$source_dir"
last=$((${#commands[@]} - 1))
for ((i = 0; i < last; i++)); do
  line=$(as_here "${commands[$i]}")
  echo "\$ $line"
  if ! bash -c "$line"; then
    echo "Fehlgeschlagen: ${commands[$i]}" >&2
    exit 1
  fi
done

line=$(as_here "${commands[$last]}")
echo "\$ $line"
bash -c "exec $line" >"$work/app.log" 2>&1 &
app_pid=$!
lock="$mac/Users/anna/Library/Application Support/Velmora/Instance.lock"
socket="/tmp/velmora-$(id -u)/$(printf '%s' "$(realpath "$mac")" | sha256sum | cut -c1-24).sock"
for _ in $(seq 1 600); do
  if [ "$(cat "$lock" 2>/dev/null)" = "running $app_pid" ] && [ -S "$socket" ]; then
    break
  fi
  if ! kill -0 "$app_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if ! kill -0 "$app_pid" 2>/dev/null || [ ! -S "$socket" ]; then
  echo "Die App lief nicht an: ${commands[$last]}" >&2
  cat "$work/app.log" >&2
  exit 1
fi
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=
if [ "$status" -ne 0 ]; then
  echo "Die App endete mit $status: ${commands[$last]}" >&2
  cat "$work/app.log" >&2
  exit 1
fi
echo "Alle Befehle des Blocks liefen durch."
