#!/usr/bin/env bash
# Installs what is missing, builds, and starts Parlora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLORA_TESTS=OFF >/dev/null
cmake --build build/release
exec build/release/app/parlora "$@"
