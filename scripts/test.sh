#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
# the ThreadSanitizer build of the non-GUI tests, short fuzzing runs, then
# the full suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# whose CTest summary closes the output, followed by why tests were skipped.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test || exit 1
jobs=${JOBS:-$(nproc)}
# Most of a test's time is spent waiting for the programs it started (lab
# nodes, sound servers), so at least four tests run at once even on two cores.
test_jobs=$(( jobs > 4 ? jobs : 4 ))
failed=0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1

build() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}
mkdir -p build
# All three sanitizer builds use clang at -O1 with line tables only and
# precompiled test headers: well under half the compile time of GCC at -O2 -g,
# which matters on a two-core machine, and still file and line in every
# sanitizer report.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLORA_PCH=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")

# Why tests were skipped, from CTest's log of that build: one line per reason.
skip_reasons() {  # build dir
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  awk '/: Skipped$/ { getline reason; n[reason]++ }
       END { for (r in n) printf "skipped %d test(s): %s\n", n[r], (r == "" ? "(no reason given)" : r) }' "$log" | sort
}

echo "== ThreadSanitizer build (non-GUI tests)"
if build build/tsan "${sanitized[@]}" -DPARLORA_GUI=OFF -DPARLORA_SANITIZE=thread; then
  ctest --test-dir build/tsan -j "$test_jobs" --output-on-failure -LE 'gui|fuzz' --timeout 300 || failed=1
  skip_reasons build/tsan
else
  failed=1
fi

echo "== Fuzzing (short runs)"
fuzz_one() {  # target: runs it for FUZZ_SECONDS from its seeds; its log in build/fuzz
  local name seeds=() work status
  name=$(basename "$1")
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  work=$(mktemp -d)
  "$1" -max_total_time="${FUZZ_SECONDS:-15}" -print_final_stats=0 -artifact_prefix=build/fuzz/ \
    "$work" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1
  status=$?
  rm -rf "$work"
  return $status
}
# The libraries get the fuzzer's coverage hooks; each target links libFuzzer itself.
if build build/fuzz "${sanitized[@]}" -DPARLORA_GUI=OFF \
     -DPARLORA_TESTS=OFF -DPARLORA_FUZZ=ON -DPARLORA_SANITIZE=fuzzer-no-link,address,undefined; then
  pids=() names=()
  for target in build/fuzz/tests/fuzz/fuzz_*; do  # all at once: each takes one core
    [ -f "$target" ] && [ -x "$target" ] || continue
    fuzz_one "$target" &
    pids+=($!) names+=("$(basename "$target")")
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" && continue
    echo "fuzz failure: ${names[$i]}"
    tail -40 "build/fuzz/${names[$i]}.log"
    failed=1
  done
else
  failed=1
fi

echo "== Full suite (AddressSanitizer, UndefinedBehaviorSanitizer)"
if build build/test "${sanitized[@]}" -DPARLORA_SANITIZE=address,undefined; then
  ctest --test-dir build/test -j "$test_jobs" --output-on-failure --timeout 300 || failed=1
  skip_reasons build/test
else
  failed=1
fi
exit $failed
