#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch and runs every test suite:
#   ctest of build/ (the C++ tests, command-level tests included), the front end's unit and
#   component tests, type check and lint, the end-to-end suite, the user guide's pictures taken
#   from the program (into build-logs/guide/), the desktop smoke test under Xvfb, the C++
#   tests built with AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target for
#   20 s and each benchmark once at its smallest size.
# Suites whose scripts or folders do not exist yet are reported as skipped. Logs go to
# build-logs/; the summary ends with "N passed, N failed, N skipped". Exit status 1 when any
# suite failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$(pwd)
source scripts/packages.sh

delva_install_packages || { echo "error: installing the packages failed" >&2; exit 1; }

JOBS=$(nproc)
HALF=$(( JOBS > 3 ? JOBS / 2 : 2 ))
FUZZ_SECONDS=${DELVA_FUZZ_SECONDS:-20}
LOGS=$ROOT/build-logs
rm -rf "$LOGS" build build-asan build-fuzz
mkdir -p "$LOGS"
export CI="${CI:-}"
START=$SECONDS
ORDER=()

# suite NAME COMMAND... : runs in the background, logging to build-logs/NAME.log.
suite() {
  local name=$1
  shift
  ORDER+=("$name")
  (
    local t0=$SECONDS
    echo "== $name: started"
    if "$@" >"$LOGS/$name.log" 2>&1 </dev/null; then
      echo "passed $(( SECONDS - t0 ))s" >"$LOGS/$name.status"
    else
      echo "failed $(( SECONDS - t0 ))s" >"$LOGS/$name.status"
    fi
    echo "== $name: $(cut -d' ' -f1 "$LOGS/$name.status") ($(( SECONDS - t0 ))s)"
  ) &
}

skip() {
  local name=$1 why=$2
  ORDER+=("$name")
  echo "skipped ($why)" >"$LOGS/$name.status"
  echo "== $name: skipped ($why)"
}

not_run() {
  local name=$1 why=$2
  ORDER+=("$name")
  echo "failed (not run: $why)" >"$LOGS/$name.status"
  echo "== $name: not run ($why)"
}

passed() { [ -f "$LOGS/$1.status" ] && grep -q '^passed' "$LOGS/$1.status"; }

# --- Builds, in parallel ------------------------------------------------------------------------

build_main() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDELVA_GTK=ON -DDELVA_UI=ON &&
    cmake --build build -j "$JOBS"
}
build_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDELVA_SANITIZE=ON \
    -DDELVA_GTK=OFF -DDELVA_UI=OFF -DDELVA_BENCH=OFF &&
    cmake --build build-asan -j "$HALF"
}
build_fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDELVA_FUZZ=ON \
    -DDELVA_GTK=OFF -DDELVA_UI=OFF -DDELVA_TESTS=OFF -DDELVA_BENCH=OFF &&
    cmake --build build-fuzz -j "$HALF"
}

shopt -s nullglob
FUZZ_SOURCES=(fuzz/fuzz_*.cpp)
shopt -u nullglob

suite build build_main
suite build-asan build_asan
if [ "${#FUZZ_SOURCES[@]}" -gt 0 ]; then
  suite build-fuzz build_fuzz
else
  skip build-fuzz "no fuzz/fuzz_*.cpp yet"
fi
wait

# --- Tests of the main build, the sanitizer build and the front end ----------------------------

# after BUILD NAME COMMAND... : the suite, once BUILD has passed; reported as not run otherwise.
after() {
  local build=$1
  shift
  if passed "$build"; then
    suite "$@"
  else
    not_run "$1" "$build failed"
  fi
}

after build ctest ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300
after build-asan ctest-asan env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$HALF" --timeout 600
# The main build ran "npm ci" and "npm run build" in ui/ once; these reuse its packages.
# ui-test holds the component tests too, some of them in Chromium (Vitest's browser mode).
after build ui-test bash -c 'cd ui && npm run test'
after build ui-lint bash -c 'cd ui && npm run lint'
wait

# --- Suites that drive the program, and the front end's type check ----------------------------

# Not beside ui-test: "svelte-kit sync" rewrites ui/.svelte-kit, which Vitest reads.
after build ui-check bash -c 'cd ui && npm run check'
after build e2e bash -c 'cd e2e && npm ci --no-audit --no-fund && npm test'
after build gtk-smoke bash scripts/gtk-smoke.sh build
after build bench-smoke bash bench/smoke.sh build
wait

# --- The desktop window driven through WebDriver, and the user guide's pictures taken from the
# --- program (both reuse the packages the e2e suite installed) ----------------------------------

after build e2e-desktop bash -c 'cd e2e && npm run test:desktop'
after build guide bash -c 'cd e2e && npm run guide -- --out="$1"' guide "$LOGS/guide"

# --- Fuzzing: every target at once, each for FUZZ_SECONDS ---------------------------------------

run_fuzzer() {
  local name=$1 corpus
  corpus=$(mktemp -d)
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  local dict=()
  [ -f "fuzz/$name.dict" ] && dict+=("-dict=fuzz/$name.dict")
  "build-fuzz/$name" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$LOGS/$name-" "$corpus" "${seeds[@]}"
  local rc=$?
  rm -rf "$corpus"
  return $rc
}

if [ "${#FUZZ_SOURCES[@]}" -gt 0 ]; then
  for src in "${FUZZ_SOURCES[@]}"; do
    name=$(basename "$src" .cpp)
    if passed build-fuzz && [ -x "build-fuzz/$name" ]; then
      suite "$name" run_fuzzer "$name"
    else
      not_run "$name" "build-fuzz failed"
    fi
  done
else
  skip fuzz "no fuzz/fuzz_*.cpp yet"
fi
wait

# --- Summary ------------------------------------------------------------------------------------

n_pass=0
n_fail=0
n_skip=0
failed_names=()
for name in "${ORDER[@]}"; do
  status=$(cat "$LOGS/$name.status" 2>/dev/null || echo "failed (no status)")
  case "$status" in
    passed*) n_pass=$((n_pass + 1)) ;;
    skipped*) n_skip=$((n_skip + 1)) ;;
    *) n_fail=$((n_fail + 1)); failed_names+=("$name") ;;
  esac
done

for name in "${failed_names[@]}"; do
  if [ -f "$LOGS/$name.log" ]; then
    echo
    echo "==================== $name (last 60 lines of build-logs/$name.log)"
    tail -n 60 "$LOGS/$name.log"
  fi
done

echo
echo "==================== Summary ($(( SECONDS - START ))s)"
for name in "${ORDER[@]}"; do
  printf '  %-28s %s\n' "$name" "$(cat "$LOGS/$name.status" 2>/dev/null || echo 'failed (no status)')"
done
echo
echo "$n_pass passed, $n_fail failed, $n_skip skipped"
[ "$n_fail" -eq 0 ]
