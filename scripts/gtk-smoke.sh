#!/usr/bin/env bash
# Smoke test of the desktop backend: runs BUILD_DIR/delva under a virtual X server with a
# temporary HOME in its smoke mode (DELVA_SMOKE=1), in which the main page checks the
# "delva://" scheme, module scripts, fetch("/config.json"), local storage and the command
# bridge; synthetic Ctrl+1 and Ctrl+Z go to the web view (the first must reach the page as the
# menu id "go_load", the second, of the disabled Undo, as a key); the notices window opens
# from the menu, is read and closed; a hidden secondary window without menu bar opens as the
# window shell makes them; a file is dragged onto the web view from outside (two motions, then
# the drop of a "text/uri-list" naming "Atribui%C3%A7%C3%B5es%20%E2%82%AC.xml"), which the page
# must see as "file-drop" events with the decoded path, without navigating; and the program
# prints one "DELVA_SMOKE PASS|FAIL {...}" line.
#
# Two runs share the HOME: the second sees the first run's local storage (kept across runs)
# and comes up with the window placement saved in ".delva/.window-state.json".
#
#   scripts/gtk-smoke.sh BUILD_DIR [SCREENSHOT.png]
set -euo pipefail

build_dir=${1:?usage: gtk-smoke.sh BUILD_DIR [SCREENSHOT.png]}
screenshot=${2:-}
limit=60

say() { printf 'gtk-smoke: %s\n' "$*" >&2; }

[ -x "$build_dir/delva" ] || { say "$build_dir/delva not found or not executable"; exit 2; }
bin="$(cd "$build_dir" && pwd)/delva"
command -v xvfb-run >/dev/null || { say "xvfb-run is missing (Debian package xvfb)"; exit 2; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# WebKit's web processes run in a bubblewrap sandbox; a root shell inside a container may not
# be allowed the namespaces it needs. Only then, and only for root, run without it.
sandbox_env=()
if [ "$(id -u)" = 0 ] && ! { command -v bwrap >/dev/null && bwrap --ro-bind / / true 2>/dev/null; }; then
    say "no usable bubblewrap sandbox as root: running WebKit without it"
    sandbox_env=(WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1)
fi

# One run: prints the result line, returns the program's exit status.
run_smoke() {
    local shot=$1 out status=0
    out=$(cd "$home" && timeout -k 5 "$limit" xvfb-run -a -s "-screen 0 1400x1000x24" \
        env HOME="$home" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory DELVA_SMOKE=1 \
        DELVA_SMOKE_SCREENSHOT="$shot" "${sandbox_env[@]}" "$bin" 2>"$home/stderr.log") || status=$?
    line=$(printf '%s\n' "$out" | grep '^DELVA_SMOKE ' | tail -n 1 || true)
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        say "timed out after ${limit}s"
    fi
    if [ -z "$line" ]; then
        say "no result line (exit status $status); standard error:"
        tail -n 40 "$home/stderr.log" >&2 || true
        return 1
    fi
    printf '%s\n' "$line"
    if [ "$status" != 0 ] || [[ "$line" != "DELVA_SMOKE PASS "* ]]; then
        tail -n 40 "$home/stderr.log" >&2 || true
        return 1
    fi
}

say "first run"
run_smoke "" || { say "FAILED"; exit 1; }
[[ "$line" == *'"runs_before":0'* ]] || { say "FAILED: local storage was not empty in a new HOME"; exit 1; }
[[ "$line" == *'"menu_bar_shown":true'* && "$line" == *'"menus":5'* ]] ||
    { say "FAILED: the main window does not show the five menus of the menu bar"; exit 1; }
# Ctrl+1 reaches the page as its menu id only; Ctrl+Z (the disabled Undo) reaches it as a key.
[[ "$line" == *'"seen":{"actions":["go_load"],"keys":["z"]}'* ]] || { say "FAILED: the web view's shortcuts"; exit 1; }
# The notices window lists exactly the libraries the build says it links.
libraries=$(cut -f1 "$build_dir/generated/linked-libraries.tsv" | sed 's/.*/"&"/' | paste -sd, -)
[[ "$line" == *"\"notices_libraries\":[$libraries]"* ]] || { say "FAILED: the notices page does not list [$libraries]"; exit 1; }

# The dragged file reached the page by its decoded name, after it was seen over the web view.
[[ "$line" == *'{"phase":"over","position":'* && "$line" == *'"paths":["/tmp/delva-smoke/Atribuições €.xml"]'* ]] ||
    { say "FAILED: the dropped file did not reach the page"; exit 1; }

state="$home/.delva/.window-state.json"
[ -s "$state" ] || { say "FAILED: no window placement saved in $state"; exit 1; }

# A placement of our own, which the second run must come up with.
cat >"$state" <<'EOF'
{"main": {"width": 1000, "height": 700, "x": 20, "y": 30, "maximized": false}}
EOF

say "second run (same HOME)"
run_smoke "$screenshot" || { say "FAILED"; exit 1; }
[[ "$line" == *'"runs_before":1'* ]] || { say "FAILED: local storage was not kept across runs"; exit 1; }
[[ "$line" == *'"width":1000,"height":700'* ]] || { say "FAILED: the saved window placement was not restored"; exit 1; }

say "passed"
