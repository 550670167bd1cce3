#!/bin/sh
# Runs every fuzz target for SECONDS each: run.sh BUILD_DIR SECONDS.
# Each starts from its seeds in fuzz/corpus/NAME (copied, so what it finds
# stays out of the tree) and fails on a crash, a sanitizer report, a leak or
# a time-out; a corpus without its fuzzer fails too. Findings are kept in
# BUILD_DIR/findings/NAME.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=$2
failed=0
for corpus in "$here"/corpus/*/; do
  name=$(basename "$corpus")
  fuzzer=$build/fuzz_$name
  if [ ! -x "$fuzzer" ]; then
    echo "fuzz: $name has seeds but no fuzzer ($fuzzer)" >&2
    failed=1
    continue
  fi
  work=$build/corpus-run/$name
  findings=$build/findings/$name
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp "$corpus"* "$work"/
  echo "fuzz: $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$work" >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz: $name FAILED; its log is $build/fuzz-$name.log, the input in $findings/" >&2
    tail -40 "$build/fuzz-$name.log" >&2
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz-$name.log" | sed "s/^/fuzz: $name /"
  fi
done
exit $failed
