#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the Windows build need, when missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config file
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev libssl-dev openssl libcurl4-openssl-dev libattr1-dev
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    nginx tinyproxy wixl libmsi-dev libgcab-dev osslsigncode
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run 'make deps' as root)" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
