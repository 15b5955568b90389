# Installs the Debian packages the project needs when they are missing (sourced by run.sh and
# test.sh). As root it uses apt-get; otherwise it names what to install and stops.
KELPRS_BUILD_PACKAGES=(
  build-essential cmake pkg-config git
  libncurses-dev ncurses-base ncurses-term
  libtomlplusplus-dev libcli11-dev libarchive-dev
  libchafa-dev libglib2.0-dev libpng-dev
  fonts-dejavu-core fonttools scdoc
)
# What the Debian package is made with (scripts/package.sh, and its test).
KELPRS_PACKAGE_PACKAGES=(dpkg-dev file)
# What configuring build/ with its tests needs: run.sh configures it as test.sh does, so that
# either goes on from the other's build.
KELPRS_TEST_BUILD_PACKAGES=(googletest libgtest-dev libvterm-dev zlib1g-dev python3)
KELPRS_TEST_PACKAGES=(
  "${KELPRS_TEST_BUILD_PACKAGES[@]}"
  clang libclang-rt-dev
  cups cups-client cups-bsd less ansilove
  man-db "${KELPRS_PACKAGE_PACKAGES[@]}"
  chromium tidy nodejs
  xterm kitty xvfb x11-utils xdotool imagemagick
  openssh-server openssh-client passwd
  qemu-system-x86 busybox-static cpio
)

ensure_packages() {
  local wanted=("$@") missing=() p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "kelprs needs these Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The npm packages of the web edition's tests and benchmark (axe-core and Lighthouse, pinned by
# tests/web/npm/package-lock.json), installed into BUILD/web-npm/ once, and again when the lock
# file changes. Where npm cannot install them (no registry, or one too slow), the tests that need
# them say so and are skipped; the rest of the suite runs.
ensure_npm_packages() {
  local into="$1/web-npm" lock=tests/web/npm/package-lock.json
  if [ -d "$into/node_modules" ] && cmp -s "$lock" "$into/package-lock.json"; then
    return 0
  fi
  command -v npm >/dev/null || ensure_packages npm || true
  rm -rf "$into"
  mkdir -p "$into"
  cp tests/web/npm/package.json "$lock" "$into/"
  echo "Installing the web tests' npm packages into $into" >&2
  if ! (cd "$into" && timeout 900 npm ci --no-audit --no-fund --loglevel=error \
          --fetch-timeout=120000 --fetch-retries=3 >/dev/null); then
    echo "npm could not install the web tests' packages: the axe and Lighthouse checks are skipped" >&2
    rm -rf "$into/node_modules"
    rm -f "$into/package-lock.json"
  fi
  return 0
}
