#!/usr/bin/env bash
# Runs the whole built suite several times on a starved machine, to show it
# holds where CI machines are slow: either every core kept busy by a CPU hog
# with twice as many test jobs as cores, or the suite pinned to a few cores.
#
#   scripts/suite-under-load.sh [--runs N] [--pin CPU-LIST] [BUILD_DIR]
#
# Prints one line per run (passed/total, seconds) and exits non-zero if any
# run failed; each run's ctest output is kept in BUILD_DIR/load-runs/.
set -euo pipefail

runs=5
pin=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --pin) pin="$2"; shift 2 ;;
    -h | --help) sed -n '2,9p' "$0"; exit 0 ;;
    *) break ;;
    esac
done
build="$(cd "${1:-build}" && pwd)"
logs="$build/load-runs"
mkdir -p "$logs"
# A crash leaves its core (core_pattern permitting) for a stack afterwards.
ulimit -c unlimited 2>/dev/null || true

hog_pid=""
stop_hog() { [ -n "$hog_pid" ] && kill "$hog_pid" 2>/dev/null && wait "$hog_pid" 2>/dev/null; hog_pid=""; }
trap stop_hog EXIT

prefix=()
if [ -n "$pin" ]; then
    prefix=(taskset -c "$pin")
    cores=$(taskset -c "$pin" nproc)
else
    cores=$(nproc)
    # A hog per core at the lowest priority would yield to the tests; keep it
    # at the tests' own priority so they really compete.
    stress-ng --cpu "$cores" --quiet &
    hog_pid=$!
fi
jobs=$((cores * 2))
echo "suite under load: $runs run(s), $jobs jobs on $cores core(s)${pin:+ pinned to $pin}${hog_pid:+, CPU hog on every core}"

failed=0
for run in $(seq 1 "$runs"); do
    log="$logs/run-$run${pin:+-pinned}.log"
    start=$(date +%s)
    status=0
    (cd "$build" && QT_QPA_PLATFORM=offscreen "${prefix[@]}" \
        ctest --output-on-failure --no-tests=error -j "$jobs") >"$log" 2>&1 || status=$?
    took=$(($(date +%s) - start))
    summary=$(grep -E 'tests passed' "$log" | tail -1 || true)
    echo "run $run: ${summary:-no summary} (${took} s)"
    if [ "$status" -ne 0 ]; then
        failed=1
        grep -E '^\s+[0-9]+ - ' "$log" || true
    fi
done
exit "$failed"
