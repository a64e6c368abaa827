# Shared by the scripts: install the Debian packages the build needs (only the
# missing ones), then configure and build into build/ (everything, or the
# targets a script needs).

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"

PACKAGES=(
  cmake ninja-build g++ pkg-config
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  libunicorn-dev libelf-dev libdw-dev libpng-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  gnuplot-nox sigrok-cli time
  gdb-multiarch tmux picocom
  parallel rsync openssh-server openssh-client
  python3 python3-pil fonts-dejavu-core python3-junitparser
  lcov
)
# Only the figure scripts need these: `install_missing figures` adds them (scripts/figures).
FIGURE_PACKAGES=(chromium)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}" ${1:+"${FIGURE_PACKAGES[@]}"}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Only the targets named: the demo needs rotorsim (which builds the firmware), not the tests.
# CI builds from scratch, so its sources build in batches (cmake/host.cmake):
# on up to four cores each target's in one, which costs the least CPU; on
# more, in host.cmake's smaller batches, which keep every core busy to the end.
build_targets() {
  local batch=-UROTORFW_UNITY_BATCH
  [ "$(nproc)" -gt 4 ] || batch=-DROTORFW_UNITY_BATCH=0
  cmake -S "$ROOT" -B "$BUILD" -G Ninja ${CI:+-DROTORFW_UNITY=ON $batch} >/dev/null
  cmake --build "$BUILD" --target "$@"
}

build_all() {
  build_targets all
}
