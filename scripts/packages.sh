# shellcheck shell=bash
# Shared by setup.sh and test.sh: installs the Debian packages Delva builds and tests with
# when any is missing. Node.js 20 and npm come with the machine (never Debian's nodejs); the
# npm packages themselves are installed by the build (ui/) and the end-to-end suite (e2e/)
# from their lock files.

DELVA_DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang lld libclang-rt-14-dev
  libfmt-dev libspdlog-dev libzip-dev libre2-dev libutf8proc-dev libsodium-dev
  libcurl4-openssl-dev libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev unzip
  chromium xvfb xauth xdg-utils
  webkit2gtk-driver xdotool libxml2-utils
)

delva_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "error: installing packages needs root (or sudo): $*" >&2
    return 1
  fi
}

delva_install_packages() {
  local missing=() p
  for p in "${DELVA_DEBIAN_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "== Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    delva_as_root apt-get update -q
    delva_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "error: Node.js 20 and npm are needed on PATH (install Node.js 20; not Debian's nodejs package)" >&2
    return 1
  fi
  local major
  major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$major" -lt 20 ]; then
    echo "error: Node.js 20 or newer is needed, found $(node --version)" >&2
    return 1
  fi
}
