#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   ./build.sh run            install what is missing, build, start the program
#   ./build.sh test           install what is missing, build, run the whole test suite
#   ./build.sh test --sanitize   the same suite built with ASan and UBSan, after the normal one
#   ./build.sh build          install what is missing and build only
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-private-dev qt6-base-dev-tools libgl-dev
          libgtest-dev googletest libbenchmark-dev iproute2 curl zlib1g-dev xvfb)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() { # dir, extra cmake args...
  local dir=$1; shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # CI builds with warnings as errors.
  local werror=()
  [ -n "${CI:-}" ] && werror=(-DQV_WERROR=ON)
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "${werror[@]}" "$@" >/dev/null
  cmake --build "$dir"
}

run_suite() { # dir
  ctest --test-dir "$1" --output-on-failure -j2 --timeout 600
}

cmd=${1:-run}; shift || true
case "$cmd" in
  build)
    install_missing
    configure_and_build build ;;
  run)
    install_missing
    configure_and_build build
    exec ./build/quorvane ;;
  test)
    install_missing
    configure_and_build build
    run_suite build
    if [ "${1:-}" = "--sanitize" ]; then
      configure_and_build build-asan -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
      # LeakSanitizer is on; tests/lsan.supp names the Qt and system allocations it may ignore, each with why.
      ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan
    fi ;;
  *)
    echo "usage: $0 run|test [--sanitize]|build" >&2; exit 2 ;;
esac
