# Installs the Debian packages the project needs when they are missing (sourced by run.sh,
# test.sh and package.sh). As root it uses apt-get; otherwise it names what to install and stops.

# What building and running the programs needs: ./run.sh, `cmake --install`, the package.
KELPRS_BUILD_PACKAGES=(
  build-essential cmake pkg-config
  libncurses-dev ncurses-base ncurses-term
  libtomlplusplus-dev libcli11-dev libarchive-dev
  libchafa-dev libglib2.0-dev libpng-dev
  fonts-dejavu-core fonttools scdoc
)
# What the Debian package is made with (scripts/package.sh).
KELPRS_PACKAGE_PACKAGES=(dpkg-dev file)
# What the tests need besides (./test.sh): their libraries, the sanitizers and the fuzzer, and
# the real programs the tests meet the reader in: a print spooler, pagers and manual pages, the
# package checker, a browser, graphical terminals, an SSH server and client, a virtual machine
# for the Linux console, the three shells.
KELPRS_TEST_PACKAGES=(
  git googletest libgtest-dev libvterm-dev zlib1g-dev python3
  clang libclang-rt-dev
  cups cups-client cups-bsd less ansilove
  man-db "${KELPRS_PACKAGE_PACKAGES[@]}" lintian
  chromium tidy nodejs
  xterm kitty xvfb x11-utils xdotool imagemagick
  openssh-server openssh-client passwd
  qemu-system-x86 busybox-static cpio
  bash bash-completion zsh fish
)

# The packages that are installed now, one name a line.
installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }' | sort
}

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
  install_packages "${missing[@]}"
}

# Installs packages (names, or paths of .deb files) with apt-get, leaving no new service running
# or enabled: the tests start their own print and SSH servers in scratch folders, and a
# machine's services are its owner's to choose. While apt-get runs, a policy-rc.d refuses every
# service start (unless the machine has a policy of its own); afterwards each service that the
# newly installed packages brought (systemd units and init scripts) is disabled.
install_packages() {
  local before status=0
  before="$(installed_packages)"
  (
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
      trap 'rm -f "$policy"' EXIT
      printf '#!/bin/sh\n# Written by kelprs scripts/deps.sh while it installs packages.\nexit 101\n' \
        >"$policy"
      chmod 755 "$policy"
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null
  ) || status=$?
  local added
  added="$(comm -13 <(echo "$before") <(installed_packages))"
  [ -n "$added" ] && disable_services $added
  return "$status"
}

# Disables the services that the named packages bring.
disable_services() {
  local file name
  while read -r file; do
    name="${file##*/}"
    case "$file" in
      /etc/init.d/*)
        update-rc.d "$name" disable >/dev/null 2>&1 || true
        ;;
      *)
        if command -v deb-systemd-helper >/dev/null; then
          deb-systemd-helper disable "$name" >/dev/null 2>&1 || true
        fi
        if command -v systemctl >/dev/null; then
          systemctl disable "$name" >/dev/null 2>&1 || true
        fi
        ;;
    esac
  done < <(dpkg-query -L "$@" 2>/dev/null |
    grep -E '^((/usr)?/lib/systemd/system/[^/]+\.(service|socket|path|timer)|/etc/init\.d/[^/]+)$' |
    sort -u)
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
