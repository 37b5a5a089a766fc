#!/usr/bin/env bash
# Builds and starts the app against the reference workspace server on
# 127.0.0.1:3000 (started here, and stopped with the app, when nothing
# answers there yet). Needs a graphical session.
#   scripts/run.sh [arguments for brivanta]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display: Brivanta is a desktop app and needs a graphical session (DISPLAY or WAYLAND_DISPLAY)." >&2
  exit 1
fi

"$here/scripts/install-deps.sh"

build="$here/build/run"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_TESTS=OFF -DBV_BENCH=OFF >/dev/null
cmake --build "$build" --target brivanta brivanta-native-host

server_pid=
fifo_dir=
stop_server() {
  [ -n "$server_pid" ] || return 0
  # Closing its standard input ends the server; a signal if it lingers.
  exec 3>&- 2>/dev/null || true
  for _ in $(seq 1 30); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  [ -z "$fifo_dir" ] || rm -rf "$fifo_dir"
}
trap stop_server EXIT

if curl -sf http://127.0.0.1:3000/health >/dev/null 2>&1; then
  echo "run: a server already answers on 127.0.0.1:3000; using it."
else
  echo "run: starting the reference server on 127.0.0.1:3000"
  # The server ends when its standard input closes: it reads a pipe that
  # this script holds open until the app has quit.
  fifo_dir=$(mktemp -d)
  mkfifo "$fifo_dir/stdin"
  (cd "$here/tests/server" && exec node server.mjs --port 3000 --host 127.0.0.1 <"$fifo_dir/stdin") &
  server_pid=$!
  exec 3>"$fifo_dir/stdin"
  for _ in $(seq 1 100); do
    curl -sf http://127.0.0.1:3000/health >/dev/null 2>&1 && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "run: the reference server did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  curl -sf http://127.0.0.1:3000/health >/dev/null 2>&1 || { echo "run: the reference server does not answer" >&2; exit 1; }
fi

"$here/scripts/install-desktop-file.sh" "$build/bin/brivanta"

echo "run: starting Brivanta"
status=0
"$build/bin/brivanta" "$@" || status=$?
exit "$status"
