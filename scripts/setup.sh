#!/usr/bin/env bash
# Installs what is missing, builds Delva (Release, into build/) and starts it: the desktop
# window when a display is present, else the local web server, whose address it prints.
# Arguments are passed to the program (files to open, --web=PORT…).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

delva_install_packages
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target delva

if [ -n "${DISPLAY:-}" ]; then
  exec build/delva "$@"
else
  echo "No display: starting the web server; open the address below in a browser."
  exec build/delva --web "$@"
fi
