#!/usr/bin/env bash
# Installs the polkit action that owner confirmation asks for
# (com.brivanta.mac.confirm-owner) where polkit reads actions. That folder
# belongs to root: a one-time step, needed again only when the action
# changes. Safe to run again: an unchanged file is left alone.
#   sudo scripts/install-polkit-action.sh [actions-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
name=com.brivanta.mac.policy
source="$here/data/polkit/$name"
target_dir=${1:-/usr/share/polkit-1/actions}
target="$target_dir/$name"

if [ -f "$target" ] && cmp -s "$source" "$target"; then
  echo "polkit action up to date: $target"
  exit 0
fi
if [ ! -d "$target_dir" ]; then
  echo "install-polkit-action: no folder $target_dir; is polkit installed (package polkitd)?" >&2
  exit 1
fi
if [ ! -w "$target_dir" ]; then
  echo "install-polkit-action: cannot write to $target_dir; run it as root: sudo $0" >&2
  exit 1
fi
install -m 0644 "$source" "$target"
echo "Installed $target"
