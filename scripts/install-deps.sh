#!/usr/bin/env bash
# Installs the Debian packages and the two locales the build and the tests need; does nothing when
# they are all present.
set -euo pipefail
packages=(g++ lld cmake ninja-build pkg-config googletest libgtest-dev libbenchmark-dev
          zlib1g-dev libicu-dev libssl-dev clang clang-format libclang-rt-14-dev ofx qt6-base-dev locales
          python3-olefile python3-openpyxl unzip xdg-utils
          python3-xlrd python3-pil python3-uno gnumeric libxml2-utils libreoffice-calc-nogui poppler-utils
          libcairo2-dev libfreetype-dev libfontconfig-dev libpng-dev libturbojpeg0-dev libgif-dev
          libtiff-dev fonts-crosextra-carlito fonts-liberation2 xvfb libxlsxwriter-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The encrypted-workbook tests check this project's encryption against another implementation,
# the npm package officecrypto-tool (installed globally; the tests find it through "npm root -g").
if command -v npm >/dev/null && ! (cd / && NODE_PATH=$(npm root -g) node -e "require('officecrypto-tool')" 2>/dev/null); then
  echo "Installing the npm package officecrypto-tool"
  "${as_root[@]}" npm install -g --no-audit --no-fund officecrypto-tool@0.0.19 ||
    echo "Could not install officecrypto-tool; its checks will be skipped"
fi
# The culture tests read real German, US English and Turkish locales; without them they skip.
available=$(locale -a 2>/dev/null || true)
for loc in de_DE en_US tr_TR; do
  grep -qix "$loc\.utf-\?8" <<<"$available" && continue
  echo "Generating the $loc.UTF-8 locale"
  "${as_root[@]}" localedef -i "$loc" -c -f UTF-8 -A /usr/share/locale/locale.alias "$loc.UTF-8" ||
    echo "Could not generate $loc.UTF-8; its tests will be skipped"
done
