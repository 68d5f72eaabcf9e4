# Shared by run.sh and test.sh: install what the build needs (Debian packages only),
# then configure and build into build/. Safe to run again: installed packages and an
# existing build are reused.
set -euo pipefail

ORLEVAN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="$ORLEVAN_ROOT/build"

ORLEVAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl1-mesa-dev qt6-translations-l10n
  qt6-charts-dev libqt6opengl6-dev poppler-utils
  libeigen3-dev libxlsxwriter-dev libminizip-dev zlib1g-dev libsodium-dev libsqlite3-dev
  fonts-noto-cjk fonts-arphic-uming fontconfig
  python3 python3-openpyxl locales
  xvfb xauth xdg-utils
  postgresql-15 libpq-dev libqt6sql6-psql
  desktop-file-utils appstream
  time
  clang-format-14
)

# What ./package.sh needs beside the build: CPack's DEB generator (dpkg-shlibdeps, file)
# and lintian (the checkers of the desktop entry and the AppStream data are test needs).
ORLEVAN_PACKAGE_TOOLS=(dpkg-dev file fakeroot lintian)

orlevan_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installing needs root: an ordinary user goes through sudo. Without sudo, say what to do
# before anything is tried.
orlevan_can_install() {
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null 2>&1 && return 0
  {
    echo "These Debian packages are needed and not installed: $*"
    echo "Installing them needs root, and sudo is not installed. Either:"
    echo "  - run this script as root (su -, then run it again), or"
    echo "  - install sudo as root (apt-get install sudo), add yourself to the group sudo"
    echo "    (adduser $(id -un) sudo), log in again and run this script again, or"
    echo "  - install the packages as root yourself: apt-get install $*"
  } >&2
  return 1
}

# Another package manager at work (an unattended upgrade, a second terminal) holds the
# dpkg lock: wait for it, up to ten minutes, instead of failing at once.
ORLEVAN_APT=(apt-get -o DPkg::Lock::Timeout=600)

# apt-get update takes the package lists' lock, for which apt's timeout does not wait:
# while another package manager holds it, try again (ten minutes at most); any other
# failure stops at once.
orlevan_apt_update() {
  local waited=0 err
  until err="$(orlevan_sudo env DEBIAN_FRONTEND=noninteractive "${ORLEVAN_APT[@]}" update -qq \
                 2>&1 >/dev/null)"; do
    if ! grep -q "Could not get lock" <<<"$err" || [ "$waited" -ge 600 ]; then
      echo "$err" >&2
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "Waiting for another package manager to finish..."
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$err" ] || echo "$err" >&2
}

orlevan_install_packages() {
  local missing=()
  for p in "${ORLEVAN_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    orlevan_can_install "${missing[@]}" || exit 1
    echo "Installing: ${missing[*]}"
    orlevan_apt_update
    orlevan_sudo env DEBIAN_FRONTEND=noninteractive "${ORLEVAN_APT[@]}" install -y -qq \
      --no-install-recommends "${missing[@]}"
  fi
}

# Configures build/ once, then builds the targets named (everything when none is named).
# On CI (CI=true) warnings are errors.
orlevan_build() {
  if [ "${CI:-}" = true ]; then
    cmake -S "$ORLEVAN_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DORLEVAN_WERROR=ON
  elif [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ORLEVAN_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"
}
