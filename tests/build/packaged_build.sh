#!/usr/bin/env bash
# The program as it is packaged: a fresh build with CMake's default generator (Unix Makefiles),
# without the test layers and with the package kind of the Debian package, made with make. It must
# build, and its executable must carry no trace of the end-to-end tests' probe, whatever environment
# it is started in. The build is left in <build dir> for the package's own test (deb_package.py).
#
#   packaged_build.sh <source dir> <build dir> [<executable of a build with the probe>]
#
# <build dir> is emptied first. The third argument is a control: that executable must show the
# probe's marks, so that finding none in the packaged one means something. BRIVEL_BUILD_JOBS limits
# make's jobs (all cores when unset).
set -euo pipefail

source_dir=$1
build=$2
control=${3:-}
jobs=${BRIVEL_BUILD_JOBS:-$(nproc)}

# Only a folder that is empty or holds a CMake build is emptied: a wrong argument loses nothing.
if [[ -d $build && -n $(ls -A "$build") && ! -f $build/CMakeCache.txt ]]; then
    echo "FAIL: $build is neither empty nor a build folder; not emptying it"
    exit 1
fi
rm -rf "$build"
mkdir -p "$build"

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
    -DBRIVEL_TESTS=OFF -DBRIVEL_BENCH=OFF -DBRIVEL_PACKAGE_KIND=deb >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log"
    echo "FAIL: configuring the packaged build"
    exit 1
}
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
if [[ $generator != "Unix Makefiles" ]]; then
    echo "FAIL: the default generator is \"$generator\", not Unix Makefiles"
    exit 1
fi
# Everything a package installs, not only the program.
make -C "$build" -j"$jobs" >"$build/build.log" 2>&1 || {
    tail -n 60 "$build/build.log"
    echo "FAIL: make -j$jobs in a fresh Unix Makefiles build"
    exit 1
}
echo "configured and built with make -j$jobs in $(($(date +%s) - started)) s"

program=$build/desktop/Brivel
if has_marks "$program"; then
    echo "FAIL: the packaged program carries the test probe"
    exit 1
fi
echo "PASS: $program carries none of: ${marks[*]}"
