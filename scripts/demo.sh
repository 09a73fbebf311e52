#!/bin/bash
# Runs an example against the bundled test server on a free loopback port,
# then stops the server: examples/demo.py through the built module (the
# default), or the C++ program examples/demo.cpp with "cpp".
#
#   scripts/demo.sh [python|cpp]
set -euo pipefail
cd "$(dirname "$0")/.."
# The interpreter and the build come from the build's run-demo targets
# (`make demo`, `make demo-cpp`), which take them from CMakeLists.txt.
PY=${ZQ_PYTHON:?run through make demo or the run-demo target}
BUILD=$(realpath -m "${ZQ_BUILD_DIR:-build}")
which=${1:-python}
case "$which" in
  python)
    ls "$BUILD"/_pyzqdb*.so >/dev/null 2>&1 || { echo "demo.sh: the module is not built in $BUILD (run make demo)" >&2; exit 1; }
    DEMO=("$PY" examples/demo.py) ;;
  cpp)
    [ -x "$BUILD/demo" ] || { echo "demo.sh: $BUILD/demo is not built (run make demo-cpp)" >&2; exit 1; }
    DEMO=("$BUILD/demo") ;;
  *) echo "usage: $0 [python|cpp]" >&2; exit 2 ;;
esac

data=$(mktemp -d)
srv_pid=""
cleanup() {
  if [ -n "$srv_pid" ]; then
    kill -TERM "$srv_pid" 2>/dev/null || true
    wait "$srv_pid" 2>/dev/null || true
  fi
  rm -rf "$data"
}
trap cleanup EXIT

coproc SRV { exec "$PY" -m testserver --listen 127.0.0.1:0 --data "$data" --user demo:demo; }
srv_pid=$SRV_PID
line=""
read -r -t 30 line <&"${SRV[0]}" || true
case "$line" in
  "READY "*) ;;
  *) echo "demo.sh: the test server did not start" >&2; exit 1 ;;
esac
addr=${line#READY }
addr=${addr%% *}
port=${addr##*:}
echo "test server listening on $addr"

conn="SERVER=127.0.0.1;PORT=$port;DB=demo;USER=demo;PWD=demo"
echo "running: ${DEMO[*]} \"$conn\""
set +e
PYTHONPATH="$BUILD${PYTHONPATH:+:$PYTHONPATH}" "${DEMO[@]}" "$conn"
rc=$?
set -e
echo "demo exited with status $rc"
exit $rc
