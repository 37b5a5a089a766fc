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
program=$(CDPATH= cd -- "$(dirname -- "$program")" && pwd)/$(basename -- "$program")

name=com.brivanta.mac.desktop
data_home=${XDG_DATA_HOME:-"$HOME/.local/share"}
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
target_dir="$data_home/applications"
mkdir -p "$target_dir"

# One argument as the Exec key must spell it: in double quotes, with ", `, $
# and \ escaped by a backslash; "%" doubled, since it starts a field code;
# then the key's own string escapes, which double every backslash again and
# spell out line breaks and tabs.
exec_argument() {
  local s=$1 bs='\'
  s=${s//"$bs"/"$bs$bs"}
  s=${s//'"'/"$bs\""}
  s=${s//'`'/"$bs\`"}
  s=${s//'$'/"$bs\$"}
  s="\"$s\""
  s=${s//'%'/'%%'}
  s=${s//"$bs"/"$bs$bs"}
  s=${s//$'\n'/"$bs"n}
  s=${s//$'\t'/"$bs"t}
  s=${s//$'\r'/"$bs"r}
  printf '%s' "$s"
}
if [[ $program == *%* ]]; then
  # GLib's launchers look for the Exec program by its name as written, before
  # "%%" becomes "%", and refuse the file when it is not there: a path with a
  # "%" is started by the shell instead, from an argument, where "%%" is read.
  quoted="$(exec_argument /bin/sh) -c $(exec_argument 'exec "$0" "$@"') $(exec_argument "$program")"
else
  quoted=$(exec_argument "$program")
fi

generated=$(mktemp)
trap 'rm -f "$generated"' EXIT
# Every Exec line names the program as "brivanta"; the rest of the line stays.
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    "Exec=brivanta" | "Exec=brivanta "*) line="Exec=$quoted${line#Exec=brivanta}" ;;
  esac
  printf '%s\n' "$line"
done <"$here/data/$name" >"$generated"

if [ -f "$target_dir/$name" ] && cmp -s "$generated" "$target_dir/$name"; then
  echo "Desktop file up to date: $target_dir/$name"
else
  install -m 0644 "$generated" "$target_dir/$name"
  echo "Installed $target_dir/$name"
fi

# The app icon the user chose in the app (its "BvAppIcon" setting), else the
# app's own, goes into the user's icon theme under the app's name: the
# launcher reads it from there on its next start. A running app cannot
# change the launcher's icon itself.
icon_name=com.brivanta.mac
icons="$(dirname -- "$program")/AppIcons/hicolor"
config_home=${XDG_CONFIG_HOME:-"$HOME/.config"}
case "$config_home" in /*) ;; *) config_home="$HOME/.config" ;; esac
choice=
if command -v python3 >/dev/null 2>&1 && [ -f "$config_home/Brivanta/defaults.json" ]; then
  choice=$(python3 -c 'import json, sys
try:
    value = json.load(open(sys.argv[1])).get("BvAppIcon")
    print(value if isinstance(value, str) else "")
except Exception:
    print("")' "$config_home/Brivanta/defaults.json") || choice=
fi
# Only a variant's name names a file.
case "$choice" in terracotta | black | ivory | rust | sage | gradient) ;; *) choice=terracotta ;; esac
if [ -d "$icons" ]; then
  for size_dir in "$icons"/*x*; do
    [ -f "$size_dir/$choice.png" ] || continue
    target="$data_home/icons/hicolor/$(basename -- "$size_dir")/apps"
    mkdir -p "$target"
    install -m 0644 "$size_dir/$choice.png" "$target/$icon_name.png"
  done
  echo "Installed the $choice app icon as $icon_name"
  if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$data_home/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$data_home/icons/hicolor" >/dev/null 2>&1 || true
  fi
else
  echo "install-desktop-file: no app icons at $icons; the launcher shows a generic icon" >&2
fi

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$target_dir" >/dev/null 2>&1 || echo "install-desktop-file: update-desktop-database failed" >&2
fi
if command -v xdg-mime >/dev/null 2>&1; then
  if [ "$(xdg-mime query default x-scheme-handler/com.brivanta.mac 2>/dev/null)" != "$name" ]; then
    xdg-mime default "$name" x-scheme-handler/com.brivanta.mac || echo "install-desktop-file: xdg-mime failed" >&2
  fi
fi
