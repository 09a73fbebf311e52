#!/bin/bash
# Installs the Debian packages the build and the tests need, if any is missing.
set -euo pipefail
PKGS="cmake make g++ libgtest-dev python3-dev python3-numpy python3-pytest python3-apsw"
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
