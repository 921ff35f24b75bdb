#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for Kelvane, builds it, and then either starts it, runs the
# whole test suite, or makes the Debian package.
#   ./setup.sh run    install what is missing, build, start Kelvane in the build folder
#   ./setup.sh test   install what is missing, build, run every test (also under ASan/UBSan)
#   ./setup.sh deb    install the missing build dependencies, build the package kelvane in
#                     build-deb/ and print the path of the .deb
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
case "$mode" in
run | test | deb) ;;
*)
    echo "usage: $0 run|test|deb" >&2
    exit 2
    ;;
esac

if [ "$mode" = deb ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # debian/control names the build dependencies; apt installs those missing (with
    # build-essential), and dpkg-checkbuilddeps tells whether any are.
    if ! command -v dpkg-checkbuilddeps >/dev/null || ! dpkg-checkbuilddeps >/dev/null 2>&1; then
        "${sudo[@]}" apt-get update -q
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -q --no-install-recommends ./
    fi
    # The package is built from a copy of the tree, so that what the build leaves behind, and the
    # .deb that dpkg-buildpackage writes into the parent folder, stay in build-deb/.
    version=$(dpkg-parsechangelog -S Version)
    out=$PWD/build-deb
    src=$out/kelvane-${version%-*}
    rm -rf "$out"
    mkdir -p "$src"
    tar -c --exclude=./.git --exclude='./build*' --exclude='./obj-*' . | tar -x -C "$src"
    (cd "$src" && dpkg-buildpackage -b -us -uc -J)
    echo "$out/kelvane_${version}_$(dpkg --print-architecture).deb"
    exit 0
fi

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    qt6-svg-dev qt6-translations-l10n
    libpng-dev libgecode-dev
    fonts-horai-umefont fonts-ipafont-gothic fonts-dejavu-core fonts-noto-cjk
    libbenchmark-dev
    desktop-file-utils appstream man-db
    # for the tests: Qt's platform interface (a window system's close request), a FUSE file
    # system without unnamed files, a JSON reader for --check --json's lines (and Python's), the
    # shells whose completions are tested
    qt6-base-private-dev bindfs jq python3 bash-completion zsh
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "$mode" = run ]; then
    # Only the program itself: the tests and benchmarks are built by the test command.
    cmake --build build -j "$jobs" --target kelvane
    # The program finds klv.htm and keeps set.ini in the folder it starts in.
    cd build
    exec ./kelvane
fi

cmake --build build -j "$jobs"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$jobs"

# The same suite under AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON -DKELVANE_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
