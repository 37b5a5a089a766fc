#!/usr/bin/env bash
# Builds and runs every test: the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the concurrency tests under ThreadSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/install-deps.sh"

jobs=$(nproc)

echo "== Source formatting and include layers"
"$here/scripts/check-format.sh"
python3 "$here/scripts/check_layers_test.py" -q
"$here/scripts/check-layers.py"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$here/scripts/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/sanitizers/tsan.supp"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBV_WERROR=ON -DBV_ASAN=ON >/dev/null
cmake --build build/asan -j "$jobs"

# The ThreadSanitizer tree (the concurrency tests and what they link) builds
# at the lowest priority while the suite runs: the suite spends much of its
# time waiting on servers, displays and buses, and the build takes only what
# the tests leave.
echo "== ThreadSanitizer build (concurrency tests), in the background: build/tsan.log"
(
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBV_WERROR=ON -DBV_TSAN=ON >/dev/null
  tsan_targets=$(cmake --build build/tsan --target help | sed -n 's/^\([a-z_]*concurrency_tests\):.*/\1/p')
  nice -n 19 cmake --build build/tsan -j "$jobs" --target $tsan_targets
) >build/tsan.log 2>&1 &
tsan_build=$!
trap 'kill $tsan_build 2>/dev/null || true' EXIT

echo "== AddressSanitizer + UndefinedBehaviorSanitizer tests"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600

echo "== ThreadSanitizer tests"
if ! wait $tsan_build; then
  cat build/tsan.log
  exit 1
fi
trap - EXIT
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 -L concurrency

echo "== Reference server tests"
(cd tests/server && node --test test/)
