#!/usr/bin/env bash
# The fuzz stage: builds the libFuzzer targets of tests/fuzz with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/, replays
# every seed input (tests/fuzz/corpus/NAME) and every kept finding
# (tests/fuzz/regressions/NAME), then runs each target for a fixed time.
# Any crash, sanitizer report, input slower than 2 s or allocation over
# 64 MB fails the stage; the input is left in build-fuzz/findings/.
# QUILLON_FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
packages=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLON_WERROR=ON -DQUILLON_FUZZ=ON -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target quillon_fuzzers

seconds=${QUILLON_FUZZ_SECONDS:-20}
limits=(-timeout=2 -rss_limit_mb=2048 -malloc_limit_mb=64)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
findings=build-fuzz/findings
rm -rf build-fuzz/grown "$findings"
mkdir -p "$findings"
failed=()
for source in tests/fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  name=${target#fuzz_}
  fuzzer=build-fuzz/tests/fuzz/$target
  inputs=()
  for dir in tests/fuzz/corpus/$name tests/fuzz/regressions/$name; do
    [[ -d $dir ]] && inputs+=("$dir"/*)
  done
  if ((${#inputs[@]} == 0)); then
    echo "fuzz: $name has no seed corpus" >&2
    failed+=("$name")
    continue
  fi
  echo "--- $name: replay ${#inputs[@]} inputs, then fuzz ${seconds} s"
  log=$findings/$name.log
  # Work on a copy: what the fuzzer adds stays out of the tree.
  mkdir -p "build-fuzz/grown/$name"
  if "$fuzzer" "${limits[@]}" -artifact_prefix="$findings/$name-" "${inputs[@]}" >"$log" 2>&1 &&
     "$fuzzer" "${limits[@]}" -artifact_prefix="$findings/$name-" -max_total_time="$seconds" \
       -print_final_stats=1 "build-fuzz/grown/$name" "tests/fuzz/corpus/$name" >>"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$log" | tail -1 | sed "s/^/    /" || true
  else
    tail -40 "$log"
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]} (inputs and logs in $findings)" >&2
  exit 1
fi
