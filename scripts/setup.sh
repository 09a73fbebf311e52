#!/bin/bash
# Installs the Debian packages the build and the tests need, if any is missing;
# with "bench" also the peers the Python benchmark compares with.
set -euo pipefail
PKGS="cmake make g++ libgtest-dev python3-dev python3-numpy python3-pytest python3-apsw"
# pip install from a checkout (tested in a venv that sees setuptools).
PKGS="$PKGS python3-venv python3-setuptools"
# The fuzz targets: clang with libFuzzer and the sanitizers' runtimes.
PKGS="$PKGS clang-14 libclang-rt-14-dev"
if [ "${1:-}" = bench ]; then
  PKGS="$PKGS python3-psycopg2 postgresql-15"
fi
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q $missing
