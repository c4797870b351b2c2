#!/usr/bin/env bash
# Runs the accessibility-driven user test in its own X server, D-Bus session and AT-SPI bus.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}"
exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    trap "kill $launcher 2>/dev/null || true" EXIT
    sleep 1
    /usr/bin/python3 "$0" "$1"
' "$here/ui_test.py" "$program"
