#!/usr/bin/env bash
# Installs what building, testing and running need. Safe to run again: it only
# asks apt for packages that are missing, and npm only when the lock changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache mold pkg-config clang-format icu-devtools
  libssl-dev libicu-dev nlohmann-json3-dev libcurl4-openssl-dev
  libsecret-1-dev libglib2.0-dev libgtkmm-3.0-dev libwebkit2gtk-4.1-dev
  libatspi2.0-dev at-spi2-core libglib2.0-bin libx11-dev libxi-dev
  xvfb xauth imagemagick desktop-file-utils x11-utils libxtst-dev libxcomposite-dev libxdamage-dev libxcb1-dev
  librsvg2-common
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus gnome-keyring python3-dbusmock libgcr-3-dev locales tzdata
  # another program's window in the screen capture tests
  python3-gi gir1.2-gtk-3.0
  libecal2.0-dev evolution-data-server
  libtracker-sparql-3.0-dev tracker
  git grep ripgrep findutils tree curl python3
  chromium
  libtesseract-dev tesseract-ocr-eng libpoppler-cpp-dev libgdk-pixbuf-2.0-dev libpango1.0-dev zlib1g-dev
  nodejs
  sway xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire wireplumber grim
)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The global shortcut tests talk to the real portal frontend.
packages+=(xdg-desktop-portal)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The GUI, theme and number tests run under a comma-decimal and a
# period-decimal locale.
for loc in de_DE en_US; do
  if ! locale -a 2>/dev/null | grep -qix "$loc.utf8"; then
    "${sudo_cmd[@]}" localedef -i "$loc" -c -f UTF-8 "$loc.UTF-8"
  fi
done

# Node packages of the test servers: the reference workspace server and the
# MCP tool server.
for server in "$here/tests/server" "$here/tests/mcp_server"; do
  [ -f "$server/package.json" ] || continue
  stamp="$server/node_modules/.installed-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$server/package-lock.json" "$stamp"; then
    (cd "$server" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$server/package-lock.json" "$stamp"
  fi
done
