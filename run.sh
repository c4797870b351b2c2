#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh $(cat scripts/build-packages.txt)
# A folder of its own: test.sh builds build/ with other settings, and sharing one folder would
# rebuild everything at each switch.
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-run --target serial-communikation
exec build-run/serial-communikation
