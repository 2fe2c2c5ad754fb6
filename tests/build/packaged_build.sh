#!/usr/bin/env bash
# The program as it is packaged: a fresh build with CMake's default generator (Unix Makefiles) and
# without the test layers, made with make. It must build, and its executable must carry no trace of
# the end-to-end tests' probe, whatever environment it is started in.
#
#   packaged_build.sh <source dir> [<executable of a build with the probe>]
#
# The second argument is a control: that executable must show the probe's marks, so that finding
# none in the packaged one means something.
set -euo pipefail

source_dir=$1
control=${2:-}
jobs=$(nproc)

build=$(mktemp -d "${TMPDIR:-/tmp}/brivel-packaged-XXXXXX")
trap 'rm -rf "$build"' EXIT

# The probe's marks: the variable that turns it on and the prefix of its error messages.
marks=(BRIVEL_TEST_PROBE "test probe:")

has_marks() {
    local found=0 mark
    for mark in "${marks[@]}"; do
        # Not a pipe into grep -q: its early exit would fail `strings` under pipefail.
        if grep -qF -- "$mark" < <(strings -a "$1"); then
            echo "  $1 holds \"$mark\""
            found=1
        fi
    done
    return $((found == 0))
}

if [[ -n $control ]] && ! has_marks "$control" >/dev/null; then
    echo "FAIL: the control $control shows none of the probe's marks; the check would prove nothing"
    exit 1
fi

started=$(date +%s)
# The default generator, whatever the calling environment prefers.
env -u CMAKE_GENERATOR cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DBRIVEL_TESTS=OFF -DBRIVEL_BENCH=OFF >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log"
    echo "FAIL: configuring the packaged build"
    exit 1
}
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
if [[ $generator != "Unix Makefiles" ]]; then
    echo "FAIL: the default generator is \"$generator\", not Unix Makefiles"
    exit 1
fi
make -C "$build" -j"$jobs" Brivel >"$build/build.log" 2>&1 || {
    tail -n 60 "$build/build.log"
    echo "FAIL: make -j$jobs Brivel in a fresh Unix Makefiles build"
    exit 1
}
echo "configured and built with make -j$jobs in $(($(date +%s) - started)) s"

program=$build/desktop/Brivel
if has_marks "$program"; then
    echo "FAIL: the packaged program carries the test probe"
    exit 1
fi
echo "PASS: $program carries none of: ${marks[*]}"
