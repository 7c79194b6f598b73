#!/usr/bin/env bash
# Pictures of the six views, the options dialog, the tray menu and the first
# start's welcome page for README.md (docs/screenshots/*.png).
#
# Two programs run under Xvfb on 127.0.0.1, each in a temp folder of its own
# with a shared folder: A connects to B, both search each other's files and
# download one (through a push, as peers on a private address do), B streams
# slowly so that A's download is still running when A saves its views. A's
# host catcher holds a few documentation addresses (192.0.2.0/24, 203.0.113.0/24)
# and keeps no connection up by itself, so nothing is ever dialled off this
# machine. A build of the program with its screenshot hook (ui/screenshot_hook.h,
# target quorvane_screenshots; the shipped quorvane has none) drives the steps
# and saves the pictures.
#
#   tools/screenshots.sh            build in build/, pictures into docs/screenshots/
#   BUILD_DIR=build-x tools/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=docs/screenshots

if ! command -v Xvfb >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends xvfb
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD_DIR" -G Ninja "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" --target quorvane_screenshots

T=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

# A free port on 127.0.0.1 that the program dials (it dials ports up to 32767).
free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "no free port" >&2; exit 1
}
PA=$(free_port)
PB=$(free_port)

make_file() { # path, kilobytes
  head -c "$(( $2 * 1024 ))" /dev/urandom >"$1"
}

setup() { # name, port, throttle
  local d="$T/$1"
  mkdir -p "$d/share" "$d/dl"
  cp "$BUILD_DIR/quorvane_screenshots" "$d/quorvane"
  printf '%s\r\n' "[Quorvane]" "version=0700" "port=$2" "keepupnet=0" "incomingnet=3" \
    "force_IP=1" "forced_IP=127.0.0.1" "databasepath=$d/share" "downloadpath=$d/dl" \
    "searchmon=1" "searchmon_num=30" "throttle=$3" "maxdl=1" "maxul=4" "SelectedWnd=0" \
    "Main_Pos=9840;150;150" >"$d/quorvane.ini"
}

setup a "$PA" 40
setup b "$PB" 400
make_file "$T/a/share/holiday video.avi" 6144
make_file "$T/a/share/holiday photos.zip" 2048
make_file "$T/a/share/lecture notes.txt" 12
make_file "$T/b/share/open source song.mp3" 5120
make_file "$T/b/share/open source sampler.mp3" 3072
make_file "$T/b/share/open source talk.mp3" 4096
make_file "$T/b/share/readme.txt" 4
printf '%s\r\n' "192.0.2.10:6346" "192.0.2.77:6346" "203.0.113.5:6346" "203.0.113.42:6347" DONE >"$T/a/quorvane.net"

DISPLAY_NO=$((90 + RANDOM % 100))
Xvfb ":$DISPLAY_NO" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DISPLAY=":$DISPLAY_NO"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

QUORVANE_SCREENSHOT_SEARCH="holiday" QUORVANE_SCREENSHOT_AFTER=60 "$T/b/quorvane" >/dev/null 2>&1 &
pids+=($!)
sleep 1
QUORVANE_SCREENSHOT_PEER="127.0.0.1:$PB" QUORVANE_SCREENSHOT_SEARCH="open source" QUORVANE_SCREENSHOT_QUEUE=2 \
  QUORVANE_SCREENSHOT_DIR="$T/shots" QUORVANE_SCREENSHOT_AFTER=14 timeout 90 "$T/a/quorvane" >/dev/null 2>&1

# A first start: no settings file yet, so the welcome page opens beside the window.
mkdir -p "$T/first" "$T/home"
cp "$BUILD_DIR/quorvane_screenshots" "$T/first/quorvane"
HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config" QUORVANE_SCREENSHOT_DIR="$T/shots-first" QUORVANE_SCREENSHOT_AFTER=3 \
  timeout 30 "$T/first/quorvane" --port "$(free_port)" >/dev/null 2>&1 || true

mkdir -p "$OUT"
cp "$T"/shots/view-*.png "$T"/shots/options.png "$T"/shots/tray-menu.png "$OUT"/
cp "$T"/shots-first/welcome.png "$OUT"/ || echo "no welcome page was seen" >&2
ls "$OUT"
