#!/usr/bin/env bash
# Redraws the built-in skin image ui/resources/skin.png. Run at development
# time only; the image is committed and compiled into the program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S tools/make_skin -B "$build" -G Ninja >/dev/null
cmake --build "$build" >/dev/null
"$build/make_skin" ui/resources/skin.png packaging/quorvane.png
echo "wrote ui/resources/skin.png"
