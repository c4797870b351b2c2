#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh $(cat scripts/build-packages.txt scripts/test-packages.txt)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build
ctest --test-dir build --output-on-failure

# Sanitizer builds; any report fails. The benchmarks build with the first build only. AddressSanitizer with UndefinedBehaviorSanitizer runs the
# whole suite; ThreadSanitizer runs the tests that drive the port thread, the plot's reader
# and the terminal's feed.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTERVANE_SANITIZE=address -DTERVANE_BENCH=OFF
cmake --build build-asan
# The board and vttest tests (label "board") boot QEMU or drive vttest: the first build only.
ctest --test-dir build-asan --output-on-failure -LE board
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTERVANE_SANITIZE=thread
cmake --build build-tsan --target tst_handover tst_serial tst_reconnect tst_soak tst_plot tst_terminalview
ctest --test-dir build-tsan --output-on-failure -R '^(tst_handover|tst_serial|tst_reconnect|tst_soak|tst_plot|tst_terminalview)$'

# The portable platform calls that other systems build, here on Linux: the whole suite, and the
# hand-over under ThreadSanitizer.
cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTERVANE_PORTABLE=ON -DTERVANE_BENCH=OFF
cmake --build build-portable
ctest --test-dir build-portable --output-on-failure -LE board
cmake -S . -B build-portable-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTERVANE_PORTABLE=ON -DTERVANE_SANITIZE=thread
cmake --build build-portable-tsan --target tst_handover
ctest --test-dir build-portable-tsan --output-on-failure -R '^tst_handover$'

# The line assembler under libFuzzer for a minute, starting from the committed seed corpus.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER=clang++-14 -DTERVANE_FUZZ=ON
cmake --build build-fuzz --target fuzz_lineassembler fuzz_lineparser
rm -rf build-fuzz/corpus && cp -r tests/fuzz/corpus build-fuzz/corpus
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/tests/fuzz/fuzz_lineassembler -max_total_time=60 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/ build-fuzz/corpus
# The parser of a line's bytes into what the view draws, the same way.
rm -rf build-fuzz/corpus-lineparser &&
    cp -r tests/fuzz/corpus-lineparser build-fuzz/corpus-lineparser
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/tests/fuzz/fuzz_lineparser -max_total_time=60 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/ build-fuzz/corpus-lineparser

# Reached only when every step above passed.
count() { ctest --test-dir "$1" -N "${@:2}" | awk '/Total Tests:/ { print $3 }'; }
total=$(( $(count build) + $(count build-asan -LE board) + $(count build-tsan -R '^(tst_handover|tst_serial|tst_reconnect|tst_soak|tst_plot|tst_terminalview)$') \
    + $(count build-portable -LE board) + $(count build-portable-tsan -R '^tst_handover$') ))
echo "all suites: $total passed, 0 failed"
