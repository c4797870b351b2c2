#!/usr/bin/env bash
# Starts the real program under its own Xvfb, closes its window like a user and expects exit 0.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 "$here/startup_test.py" "$program"
