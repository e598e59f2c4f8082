#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time, several at once,
# each from its seed corpus (read only) plus a scratch corpus. Any finding
# (crash, sanitizer report, broken property, timeout, memory blow-up) fails
# the run; the input that caused it is kept under <build>/fuzz-findings.
#   scripts/run-fuzz.sh <build folder> <seconds per target> [parallel jobs]
set -uo pipefail
build="$1"
seconds="$2"
jobs="${3:-$(nproc)}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
findings="$build/fuzz-findings"
scratch="$build/fuzz-corpus"
mkdir -p "$findings" "$scratch"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

run_one() {
    local binary="$1" name
    name="$(basename "$binary")"
    name="${name#fuzz_}"
    mkdir -p "$scratch/$name" "$findings/$name"
    if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=0 -artifact_prefix="$findings/$name/" \
        "$scratch/$name" "$root/fuzz/$name/corpus" >"$findings/$name.log" 2>&1; then
        echo "ok    $name"
    else
        echo "FAIL  $name (log: $findings/$name.log)"
        tail -n 40 "$findings/$name.log"
        return 1
    fi
}
export -f run_one
export seconds root findings scratch

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -executable | sort)
if [ ${#targets[@]} -eq 0 ]; then
    echo "No fuzz targets in $build/fuzz" >&2
    exit 1
fi
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
