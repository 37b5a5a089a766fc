#!/usr/bin/env bash
# Installs the app's desktop file for the current user, pointing at the built
# program, and registers the app as the handler of its URL scheme (the
# browser sign-in calls back through it). Safe to run again: an unchanged file
# is left alone.
#   scripts/install-desktop-file.sh [path-to-brivanta]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-"$here/build/run/bin/brivanta"}
if [ ! -x "$program" ]; then
  echo "install-desktop-file: no program at $program; build it first" >&2
  exit 1
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

name=com.brivanta.mac.desktop
data_home=${XDG_DATA_HOME:-"$HOME/.local/share"}
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
target_dir="$data_home/applications"
mkdir -p "$target_dir"

# The Exec key's quoting: the path in double quotes, with ", `, $ and \
# escaped by a backslash, and each backslash doubled again by the key's own
# string escapes.
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
quoted="\"$quoted\""
# In a sed replacement, & and | and \ stand for themselves only escaped.
replacement=$(printf '%s' "$quoted" | sed -e 's/[\\&|]/\\&/g')

generated=$(mktemp)
trap 'rm -f "$generated"' EXIT
sed -e "s|^Exec=brivanta\\b|Exec=$replacement|" "$here/data/$name" >"$generated"

if [ -f "$target_dir/$name" ] && cmp -s "$generated" "$target_dir/$name"; then
  echo "Desktop file up to date: $target_dir/$name"
else
  install -m 0644 "$generated" "$target_dir/$name"
  echo "Installed $target_dir/$name"
fi

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$target_dir" >/dev/null 2>&1 || echo "install-desktop-file: update-desktop-database failed" >&2
fi
if command -v xdg-mime >/dev/null 2>&1; then
  if [ "$(xdg-mime query default x-scheme-handler/com.brivanta.mac 2>/dev/null)" != "$name" ]; then
    xdg-mime default "$name" x-scheme-handler/com.brivanta.mac || echo "install-desktop-file: xdg-mime failed" >&2
  fi
fi
