#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the suite, the suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, the
# formatting check and the install check.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== build and test"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure

echo "== install and package"
scripts/check-install.sh build

echo "== build and test with sanitizers"
cmake -S . -B build-sanitize -G Ninja -DCHARCOUNT_SANITIZE=ON -DCHARCOUNT_BENCH=OFF >/dev/null
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -LE "e2e|huge"

echo "== fuzzing, 25 s a target"
scripts/fuzz.sh 25
