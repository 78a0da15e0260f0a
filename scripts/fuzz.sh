#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs each for the seconds given, one after the other, from the seeds in tests/fuzz/corpus.
# What a run learns is kept in build-fuzz/corpus for the next; an input that fails is written to
# build-fuzz/crashes, and the script fails with it.
#
# usage: scripts/fuzz.sh [SECONDS [TARGET...]]   (60 seconds, every target, unless told)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(utf8text_fuzz codepagetext_fuzz textbuffer_fuzz filetext_fuzz xselection_fuzz)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCHARCOUNT_FUZZ=ON >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

mkdir -p build-fuzz/crashes
for target in "${targets[@]}"; do
    learned=build-fuzz/corpus/$target
    mkdir -p "$learned"
    rm -f "build-fuzz/crashes/$target-"*
    echo "== $target, ${seconds} s"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/crashes/$target-" "$learned" "tests/fuzz/corpus/$target" \
        2>&1 | grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|Done |INFO: seed corpus)|ERROR|runtime error|deadly signal|Test unit written" || true
    # The pipe hides the fuzzer's own exit status: a crash leaves its input behind.
    if compgen -G "build-fuzz/crashes/$target-*" >/dev/null; then
        echo "fuzz: $target found a failing input:" build-fuzz/crashes/"$target"-*
        exit 1
    fi
done
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each, nothing found"
