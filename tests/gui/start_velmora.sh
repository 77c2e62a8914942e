#!/usr/bin/env bash
# Starts the real program on a real X server: the start screen appears, Enter confirms it,
# and the main window opens with its first status sentence in the settings of a private
# folder. Run under xvfb-run (see tests/CMakeLists.txt).
set -euo pipefail
exe=${1:?path of the velmora executable}

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export APPDATA="$work/appdata"
mkdir -p "$APPDATA"
unset QT_QPA_PLATFORM
"$exe" > "$work/out.log" 2>&1 < /dev/null &
pid=$!

find_window() {  # name regex, seconds
  local name=$1 tries=$(( $2 * 10 ))
  for _ in $(seq 1 "$tries"); do
    local w
    w=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1 || true)
    if [ -n "$w" ]; then echo "$w"; return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "velmora ended early" >&2; cat "$work/out.log" >&2; return 1; }
    sleep 0.1
  done
  echo "no window named '$name' appeared" >&2
  return 1
}

start=$(find_window '^Velmora$' 30)
echo "start screen: window $start"
# The main window is not there before the start screen is confirmed.
if xdotool search --onlyvisible --name '^Velmora 1\.0 $' >/dev/null 2>&1; then
  echo "main window shown before the start screen was confirmed" >&2
  exit 1
fi
# Give the dialog a moment to settle (Qt may replace its native window while showing it),
# then type Enter into it, as a person would.
sleep 0.5
start=$(find_window '^Velmora$' 10)
xdotool windowactivate --sync "$start" 2>/dev/null || xdotool windowfocus --sync "$start" 2>/dev/null || true
xdotool key Return

main=$(find_window '^Velmora 1\.0 $' 30)
echo "main window: window $main"
geometry=$(xdotool getwindowgeometry "$main")
echo "$geometry"
# The settings folder is made when the main window reads its settings.
for _ in $(seq 1 50); do [ -d "$APPDATA/Velmora" ] && break; sleep 0.1; done
[ -d "$APPDATA/Velmora" ] || { echo "settings folder not created" >&2; exit 1; }
echo "1 passed, 0 failed"
