#!/usr/bin/env bash
# Installs what building and running need, builds when a source changed since
# the last build (JOBS=N limits its parallel jobs), and starts Parlora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
# A folder of its own: the package's build (README) uses other options.
dir=build/run stamp=build/run/.parlora-built
# Any file of the tree newer than the last good build, the build folders aside.
changed() {
  [ -f "$stamp" ] || return 0
  [ -n "$(find . -path ./build -prune -o -path ./.git -prune -o -type f -newer "$stamp" -print -quit)" ]
}
if changed; then
  mkdir -p "$dir"
  touch "$stamp.next"  # files changed during the build stay newer than the stamp
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLORA_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "${JOBS:-$(nproc)}"
  mv "$stamp.next" "$stamp"
fi
exec "$dir/app/parlora" "$@"
