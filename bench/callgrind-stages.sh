#!/usr/bin/env bash
# Instructions of each stage of a visit, counted by callgrind: unlike times,
# the counts do not move when other work shares the machine, so they compare
# two builds of a stage reliably. Prints, for the first visit of a board (every
# thread new) and for the second (every thread known), each stage's
# instructions and their multiple of the bare conversion of the same body.
#
#   bench/callgrind-stages.sh [BENCH_BINARY] [CELLS]
set -euo pipefail
bin=${1:-build-bench/bench/catwatch_bench}
cells=${2:-700}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$out/first" "$bin" --one-visit="$cells" \
  >/dev/null 2>&1
valgrind --tool=callgrind --toggle-collect='*second_visit*' --callgrind-out-file="$out/second" \
  "$bin" --two-visits="$cells" >/dev/null 2>&1

# Inclusive instructions of the functions whose names end in one of the stage names.
stage_counts() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    sed -nE 's/^ *([0-9,]+) \([^)]*\) +[^:]*:([A-Za-z_0-9]+)\(.*/\2 \1/p' | tr -d , |
    grep -E '^(bare_conversion|cp932_to_utf8|parse_catalog|classify_threads|update_history|build_top_lists|write_board_page|run_visit) ' |
    sort -u -k1,1
}

base=$(stage_counts "$out/first" | awk '$1 == "bare_conversion" { print $2 }')
for visit in first second; do
  echo "$visit visit, $cells cells: instructions, and as a multiple of the bare conversion ($base)"
  counts=$(stage_counts "$out/$visit")
  for stage in cp932_to_utf8 parse_catalog classify_threads update_history build_top_lists \
    write_board_page run_visit; do
    awk -v stage="$stage" -v base="$base" '$1 == stage {
      printf "  %-18s %12d  %6.2fx\n", stage == "run_visit" ? "whole visit" : stage, $2, $2 / base }' \
      <<<"$counts"
  done
done
echo "(callgrind counts user-space instructions only: the kernel's part of writing the"
echo " page, and the speed of vector instructions, show in the benchmark times alone)"
