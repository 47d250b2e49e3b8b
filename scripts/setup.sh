#!/usr/bin/env bash
# Installs every Debian package the project needs, only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libsqlite3-dev sqlite3 libgif-dev libjpeg-dev libicu-dev
  perl libpalm-pdb-perl python3 python3-dbf python3-dbfread python3-xlrd netpbm
  mdbtools mdbtools-dev libmdb3
  procps ccache lld clang libclang-rt-dev
  python3-pil libjpeg-turbo-progs
  libcpp-httplib-dev libpng-dev chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
