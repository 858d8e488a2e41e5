#!/usr/bin/env bash
# CI's check that the benchmarks do not rot (a check, not a measurement):
#   bench/smoke.sh BUILD_DIR
# 1. generates the smallest library twice from one seed and compares the hashes (and once
#    from another seed, which must differ);
# 2. checks every XML output with xmllint --noout and the properties with Python's json.load;
# 3. runs every benchmark once at the smallest size, and every operation once in the
#    peak-memory runners (delva_bench_peak, and delva_bench_web for the rows through the web
#    backend), on that library.
# Exits non-zero on the first failure.
set -euo pipefail

build=${1:?usage: bench/smoke.sh BUILD_DIR}
build=$(cd "$build" && pwd)

fail() {
  echo "bench/smoke.sh: $*" >&2
  exit 1
}

binary() {
  local candidate
  for candidate in "$build/bench/$1" "$build/$1"; do
    if [[ -x $candidate ]]; then
      echo "$candidate"
      return
    fi
  done
  fail "$1 is not built in $build (ninja -C $build $1)"
}

gen=$(binary delva_bench_gen)
bench=$(binary delva_bench)
peak=$(binary delva_bench_peak)
web=$(binary delva_bench_web)
command -v xmllint >/dev/null || fail "xmllint is not installed (Debian: libxml2-utils)"
command -v python3 >/dev/null || fail "python3 is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/delva-bench-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT

tree_hash() {
  (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
}

# The benchmarks read their libraries from DELVA_BENCH_DATA; the first library goes there
# under the name they look for, so that they measure the very files checked here.
export DELVA_BENCH_DATA=$work/data
library=$("$gen" --data="$DELVA_BENCH_DATA" --size=small | sed -n 's/^folder\t//p')
[[ -n $library && -f $library/manifest.txt ]] || fail "the generator wrote no library"
"$gen" --out="$work/again" --size=small >/dev/null
"$gen" --out="$work/other-seed" --seed=27 --size=small >/dev/null
first=$(tree_hash "$library")
[[ $first == "$(tree_hash "$work/again")" ]] || fail "the same seed gave different bytes"
[[ $first != "$(tree_hash "$work/other-seed")" ]] || fail "another seed gave the same bytes"
echo "generator: deterministic (sha256 of the smallest library $first)"

xml_files=$(find "$library" -name '*.xml' | wc -l)
find "$library" -name '*.xml' -print0 | xargs -0 xmllint --noout || fail "xmllint refused a generated file"
python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$library/properties.json" ||
  fail "Python's json.load refused properties.json"
echo "peers: xmllint --noout accepts $xml_files XML files, json.load accepts properties.json"

report=$work/bench.json
"$bench" --smoke --benchmark_out="$report" --benchmark_out_format=json >"$work/bench.txt" 2>&1 ||
  { cat "$work/bench.txt" >&2; fail "delva_bench failed"; }
python3 - "$report" <<'PY' || { cat "$work/bench.txt" >&2; fail "a benchmark reported an error"; }
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
bad = [r for r in runs if r.get("error_occurred")]
for r in bad:
    print(f"{r['name']}: {r.get('error_message', '')}", file=sys.stderr)
if not runs:
    print("no benchmark ran", file=sys.stderr)
print(f"delva_bench: {len(runs)} benchmarks ran once at the smallest size")
sys.exit(1 if bad or not runs else 0)
PY

# Runs each named operation once in RUNNER and checks that it printed its peak memory.
run_each() {
  local runner=$1 operation
  count=0
  while read -r operation; do
    "$runner" "$operation" --library="$library" >"$work/peak.txt" 2>&1 ||
      { cat "$work/peak.txt" >&2; fail "${runner##*/} $operation failed"; }
    grep -q 'max_rss_bytes=[0-9]' "$work/peak.txt" || fail "${runner##*/} $operation printed no peak memory"
    count=$((count + 1))
  done
}

operations() { "$1" --list | cut -f1 | LC_ALL=C sort; }

run_each "$peak" < <(operations "$peak")
echo "delva_bench_peak: $count operations ran once"

# delva_bench_web holds every row and those through the web backend: the latter are run here.
run_each "$web" < <(comm -13 <(operations "$peak") <(operations "$web"))
[[ $count -gt 0 ]] || fail "delva_bench_web has no row of its own"
echo "delva_bench_web: its $count row(s) through the web backend ran once"
