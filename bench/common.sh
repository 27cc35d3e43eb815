# shellcheck shell=bash disable=SC2034
# Sourced by the benchmark scripts: the build they time, where the generated workloads live,
# and how a workload is made once.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVANE_BUILD:-"$root/build"}
work=${QUORVANE_BENCH_WORK:-"$root/bench/work"}
gen="$build/bench/quorvane-reportgen"
batch="$build/src/batch/quorvane-batch"

make_workload() { # folder reports deals seed [generator options]
  if [ ! -f "$1/.complete" ]; then
    rm -rf "$1"; mkdir -p "$1"
    "$gen" --out "$1" --reports "$2" --deals "$3" --seed "$4" "${@:5}" >/dev/null
    touch "$1/.complete"
  fi
}

now() { date +%s.%N; }
