#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for the
# given number of seconds, starting from the seeds in fuzz/corpus/<target>.
#   fuzz/run.sh 600                 every target, ten minutes each
#   fuzz/run.sh 60 fuzz_descriptors one target
# New inputs go to fuzz/out/<target> (not committed); findings to fuzz/out/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}; shift || true

missing=()
for p in clang libclang-rt-14-dev cmake ninja-build qt6-base-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_TESTS=OFF >/dev/null
cmake --build build-fuzz --target $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//' | tr '\n' ' ') >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
mkdir -p fuzz/out/crashes
printf '%-22s %10s %8s %8s %s\n' target runs exec/s cov result
for t in "${targets[@]}"; do
  mkdir -p "fuzz/out/$t"
  log="fuzz/out/$t.log"
  set +e
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    "build-fuzz/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=70000 -timeout=20 \
    -artifact_prefix="fuzz/out/crashes/$t-" -print_final_stats=1 \
    "fuzz/out/$t" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  execs=$(grep -o 'exec/s: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')
  result=clean; [ $rc -eq 0 ] || result="FINDING (exit $rc, see $log)"
  printf '%-22s %10s %8s %8s %s\n' "$t" "$runs" "$execs" "$cov" "$result"
done
