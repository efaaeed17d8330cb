#!/usr/bin/env bash
# Builds the project with a sanitizer into its own folder and runs the whole
# suite under it; used by stage-asan.sh and stage-tsan.sh.
#   sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/
#   sanitize.sh tsan   ThreadSanitizer, build-tsan/
# Every report, from a test or from a program a test starts (the client, the
# stand-ins, the back end), fails the run: the sanitizers stop the process at
# the first report and also write it into build-*/sanitizer-logs/, which is
# checked after CTest so that a report in a child the test did not watch still
# counts. Only reports whose every frame is outside the project are suppressed,
# in tests/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?asan or tsan}
root=$PWD
supp=$root/tests/sanitizers
case $kind in
  asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
  # Asio's handler fences are atomic_thread_fence, which TSan does not model
  # (GCC refuses it under -Werror); its scheduler hands handlers over under a
  # mutex, which TSan does see, so the fences are left out of this build.
  tsan) flags="-fsanitize=thread -DBOOST_ASIO_DISABLE_FENCED_BLOCK" ;;
  *) echo "sanitize.sh: unknown kind '$kind'" >&2; exit 2 ;;
esac
build=build-$kind
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# -O1 keeps the run fast enough for CI while the stacks stay readable; no
# benchmarks (their figures mean nothing under a sanitizer).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DQUILLON_WERROR=ON -DQUILLON_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="-O1 -g -fno-omit-frame-pointer $flags" \
  -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer $flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" --parallel "$(nproc)"

logs=$root/$build/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"
case $kind in
  asan)
    export ASAN_OPTIONS="suppressions=$supp/asan.supp:halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$logs/asan:log_exe_name=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:suppressions=$supp/ubsan.supp:log_path=$logs/ubsan:log_exe_name=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    ;;
  tsan)
    # ignore_noninstrumented_modules=1: Qt and glib are not instrumented, and
    # their internal hand-overs would read as races (see tsan.supp).
    # die_after_fork=0: a test that starts a program through QProcess forks
    # while Qt's threads run; the child only execs, but TSan would stop it.
    export TSAN_OPTIONS="ignore_noninstrumented_modules=1:die_after_fork=0:halt_on_error=1:exitcode=86:second_deadlock_stack=1:history_size=4:suppressions=$supp/tsan.supp:print_suppressions=0:log_path=$logs/tsan:log_exe_name=1"
    ;;
esac
export QT_QPA_PLATFORM=offscreen
status=0
# Sanitized programs are several times slower; give each test more time.
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1200 || status=$?
if compgen -G "$logs/*" >/dev/null; then
  echo "=== $kind: sanitizer reports:" >&2
  for f in "$logs"/*; do echo "--- $f" >&2; cat "$f" >&2; done
  status=1
fi
exit $status
