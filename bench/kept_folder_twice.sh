#!/bin/sh
# Runs a benchmark program twice on one folder kept with TARVEL_BENCH_KEEP, with a small catalogue and no
# benchmark selected: each run only sets its database up, the second on what the first one left.
program="$1"
kept=$(mktemp -d)
trap 'rm -rf "$kept"' EXIT
for run in first second; do
    if ! TARVEL_BENCH_KEEP="$kept" TARVEL_BENCH_PRODUCTS=300 "$program" --benchmark_filter='^$' >/dev/null; then
        echo "the $run run on the kept folder failed" >&2
        exit 1
    fi
done
