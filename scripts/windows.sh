#!/usr/bin/env bash
# Builds Quorvane for 64-bit Windows on Debian, from Debian's own packages: installs the
# cross compiler and Wine, builds Qt, QCustomPlot and GoogleTest for Windows once into a cache
# folder, cross-builds the program, the batch and the tests, runs the core and batch tests
# under Wine, starts the program under Wine on a virtual display for a screenshot and packs a
# zip to run on Windows.
# Usage: scripts/windows.sh
#   QUORVANE_WINDOWS_CACHE  the cache (default ~/.cache/quorvane-windows): sources, the Windows
#                           builds of Qt, QCustomPlot and GoogleTest, the Wine prefix. A library
#                           whose install is complete is reused; an unfinished build resumes.
#   QUORVANE_WINDOWS_BUILD  Quorvane's Windows build (default build-windows in the checkout);
#                           the zip and the screenshot end up there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORVANE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-windows}
build=${QUORVANE_WINDOWS_BUILD:-$root/build-windows}
toolchain=$root/cmake/mingw-w64.cmake
triplet=x86_64-w64-mingw32
host_cmake=/usr/lib/x86_64-linux-gnu/cmake
# Debian's wine64 puts Wine's programs outside the PATH; they are called where it puts them.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
# The longest a run under Wine may take before it is stopped (a crash dialog or a hang).
wine_timeout=${QUORVANE_WINE_TIMEOUT:-1800}
jobs=$(nproc)
sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo

say() { echo "windows: $*"; }
# The test a GoogleTest log started last and never finished: the one that crashed or hung.
unfinished_test() {
  awk '/^\[ RUN      \]/ { t = $4 } /^\[       (OK|FAILED) \]/ { t = "" } END { print t }' "$1" | tr -d '\r'
}
# Why a test program under Wine ended without passing: the test it stopped in, if any.
stopped_in() {
  local log=$1 status=$2 test
  test=$(unfinished_test "$log")
  case $status in
    124|137) echo "stopped after ${wine_timeout} s${test:+ in $test}" ;;
    *) echo "exit status $status${test:+, crashed in $test}" ;;
  esac
}
fail() { echo "windows: $*" >&2; exit 1; }
stamp() { date +%s; }
took() { echo "$(($(stamp) - $1)) s"; }

# Each package with what it is for, said before anything is installed.
packages=(
  "g++-mingw-w64-x86-64-posix|the C++ compiler for Windows (posix threads, for std::thread)"
  "wine64|runs the Windows tests and the program on this machine"
  "cmake|the build configuration"
  "ninja-build|the build tool"
  "dpkg-dev|unpacks Debian's source packages of Qt and QCustomPlot"
  "qt6-base-dev|the host Qt whose moc, rcc and uic do the host's part of the Qt build"
  "qt6-base-dev-tools|the host Qt whose moc, rcc and uic do the host's part of the Qt build"
  "qt6-translations-l10n|Qt's Russian texts for the dialogs, shipped in the zip"
  "libgtest-dev|GoogleTest's sources, built for Windows for the tests"
  "rapidjson-dev|the JSON headers of the batch and its tests"
  "xvfb|a virtual display for the program under Wine"
  "x11-apps|xwd, which takes the screenshot"
  "x11-utils|xwininfo, which sees the program's window appear"
  "netpbm|turns the screenshot into a PNG"
  "xdotool|presses «Сформировать результат» before the screenshot"
  "locales|a Russian locale, so Wine's ANSI code page is windows-1251"
  "zip|packs the zip"
)
source "$root/scripts/packages.sh"
install_packages windows "${packages[@]}" || exit 1
# Every program the script runs, where the package puts it: a machine that lacks one is told
# which package brings it, rather than failing hours later.
[ -x "$wineserver" ] || [ ! -x /usr/lib/wine/wineserver ] || wineserver=/usr/lib/wine/wineserver
tools=(
  "$triplet-g++-posix|g++-mingw-w64-x86-64-posix" "$triplet-strip|binutils-mingw-w64-x86-64"
  "$wine|wine64" "$wineserver|wine64" "cmake|cmake" "ninja|ninja-build" "dpkg-source|dpkg-dev"
  "/usr/lib/qt6/libexec/moc|qt6-base-dev-tools" "Xvfb|xvfb" "xwd|x11-apps" "xwininfo|x11-utils"
  "xwdtopnm|netpbm" "pnmcrop|netpbm" "pnmtopng|netpbm" "xdotool|xdotool" "locale-gen|locales"
  "zip|zip" "timeout|coreutils" "python3|python3"
)
for entry in "${tools[@]}"; do
  tool=${entry%%|*}
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: install the Debian package ${entry#*|}"
done
if ! locale -a | grep -qi '^ru_RU\.utf-\?8$'; then
  say "generating the ru_RU.UTF-8 locale for Wine"
  $sudo sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi

mkdir -p "$cache/src" "$cache/build"
# The libraries are built with a copy of the toolchain file kept in the cache, so their
# builds do not depend on this checkout staying where it is.
cache_toolchain=$cache/mingw-w64.cmake
cmp -s "$toolchain" "$cache_toolchain" || cp "$toolchain" "$cache_toolchain"

# Debian ships no Qt built for Windows, but its source packages build it. `apt-get source`
# needs deb-src entries; they are added for the same archive as the binary ones.
source_dir() {
  local package=$1 dir
  dir=$(find "$cache/src" -maxdepth 1 -type d -name "$package-*" | sort | tail -n1)
  if [ -z "$dir" ]; then
    if ! ls /var/lib/apt/lists/*_Sources* >/dev/null 2>&1; then
      local list=/etc/apt/sources.list.d/quorvane-deb-src.sources
      say "adding deb-src entries ($list) for apt-get source" >&2
      if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
      else
        list=/etc/apt/sources.list.d/quorvane-deb-src.list
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$list" >/dev/null
      fi
      $sudo apt-get update -qq
    fi
    say "downloading Debian's source of $package" >&2
    (cd "$cache/src" && apt-get source -q "$package" >"$cache/src/$package.log" 2>&1) \
      || { cat "$cache/src/$package.log" >&2; fail "apt-get source $package failed"; }
    dir=$(find "$cache/src" -maxdepth 1 -type d -name "$package-*" | sort | tail -n1)
  fi
  echo "$dir"
}

# Runs Ninja in a build folder with its progress, one line per step, and the log kept.
ninja_in() {
  local dir=$1
  shift
  NINJA_STATUS='[%f/%t %p] ' ninja -C "$dir" -j"$jobs" "$@" 2>&1 | tee "$dir/ninja.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "the build in $dir failed; its log is $dir/ninja.log"
}

# A library counts as built once its install is complete; the stamp file says so.
built() { [ -f "$1/.quorvane-complete" ]; }
finish() { cmake --install "$2" >"$2/install.log" && date -u +%FT%TZ >"$1/.quorvane-complete"; }

qt=$cache/qt
if ! built "$qt"; then
  started=$(stamp)
  qt_src=$(source_dir qt6-base)
  qt_build=$cache/build/qt
  # A build configured with a toolchain file that is gone cannot resume: it starts over.
  used=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$qt_build/CMakeCache.txt" 2>/dev/null || true)
  if [ -n "$used" ] && [ ! -f "$used" ]; then rm -rf "$qt_build"; fi
  mkdir -p "$qt_build"
  if [ ! -f "$qt_build/build.ninja" ]; then
    say "configuring Qt for Windows in $qt_build (about a minute)"
    # Only what Quorvane uses; the image libraries, fonts and regular expressions are Qt's own
    # copies. Debian's source lacks the tablet (wintab) sources. Without ICU, Qt decodes only
    # the Unicode forms, Latin-1 and the system's ANSI code page.
    (cd "$qt_build" && "$qt_src/configure" -prefix "$qt" -release -xplatform win32-g++ -qt-host-path /usr \
      -nomake examples -nomake tests -no-opengl -no-dbus -no-icu \
      -no-feature-network -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-tabletevent \
      -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype \
      -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$cache_toolchain" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
      >configure.log 2>&1) || { tail -n 40 "$qt_build/configure.log" >&2; fail "Qt's configure failed"; }
  fi
  say "building Qt for Windows (40 minutes or more on two cores; an interrupted build resumes)"
  ninja_in "$qt_build"
  finish "$qt" "$qt_build"
  say "Qt built and installed in $qt in $(took "$started")"
fi

# What every CMake build against the Windows Qt is given.
prefixes="$qt;$cache/qcustomplot;$cache/googletest"
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$cache_toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_PREFIX_PATH="$prefixes" -DCMAKE_FIND_ROOT_PATH="$prefixes"
       -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake")

qcp=$cache/qcustomplot
if ! built "$qcp"; then
  started=$(stamp)
  qcp_src=$(source_dir qcustomplot)
  say "building QCustomPlot for Windows"
  cmake -S "$qcp_src" -B "$cache/build/qcustomplot" "${cross[@]}" -DUSE_QT_VERSION=6 \
    -DCMAKE_INSTALL_PREFIX="$qcp" >"$cache/build/qcustomplot-configure.log" 2>&1 \
    || { tail -n 40 "$cache/build/qcustomplot-configure.log" >&2; fail "QCustomPlot's configure failed"; }
  ninja_in "$cache/build/qcustomplot"
  cmake --install "$cache/build/qcustomplot" >"$cache/build/qcustomplot/install.log"
  # Code that includes the header of the DLL must import its symbols.
  echo 'set_property(TARGET QCustomPlotQt6::QCustomPlotQt6 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS QCUSTOMPLOT_USE_LIBRARY)' \
    >>"$qcp/lib/cmake/QCustomPlotQt6/QCustomPlotQt6Config.cmake"
  date -u +%FT%TZ >"$qcp/.quorvane-complete"
  say "QCustomPlot built in $(took "$started")"
fi

gtest=$cache/googletest
if ! built "$gtest"; then
  started=$(stamp)
  say "building GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$cache/build/googletest" "${cross[@]}" \
    -DCMAKE_INSTALL_PREFIX="$gtest" >"$cache/build/googletest-configure.log" 2>&1 \
    || { tail -n 40 "$cache/build/googletest-configure.log" >&2; fail "GoogleTest's configure failed"; }
  ninja_in "$cache/build/googletest"
  finish "$gtest" "$cache/build/googletest"
  say "GoogleTest built in $(took "$started")"
fi

# RapidJSON is headers only; a copy of its folder alone, since /usr/include holds Linux headers.
rapidjson=$cache/rapidjson/include
if [ ! -f "$rapidjson/rapidjson/document.h" ]; then
  mkdir -p "$rapidjson"
  cp -r /usr/include/rapidjson "$rapidjson/"
fi

# Wine runs the Windows programs: its own prefix in the cache, the DLLs found through WINEPATH,
# the Russian locale (ANSI code page windows-1251), and no questions about Mono or Gecko.
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
mkdir -p "$build"
runner=$build/wine-run
cat >"$runner" <<EOF
#!/bin/sh
# Runs a Windows program of this build under Wine.
export WINEPREFIX='$cache/wine' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
export WINEPATH='$(winpath "$qt/bin");$(winpath "$qcp/bin");$(winpath /usr/lib/gcc/$triplet/12-posix);$(winpath /usr/$triplet/lib)'
exec timeout --kill-after=30 $wine_timeout $wine "\$@"
EOF
chmod +x "$runner"
if [ ! -f "$cache/wine/system.reg" ]; then
  started=$(stamp)
  say "creating the Wine prefix $cache/wine"
  WINEPREFIX="$cache/wine" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 \
    timeout --kill-after=30 "$wine_timeout" $wine wineboot --init >/dev/null 2>&1
  WINEPREFIX="$cache/wine" "$wineserver" -w
  say "Wine prefix made in $(took "$started")"
fi
# A crashing program must end, not wait for a click on Wine's crash dialog.
if ! grep -q '"ShowCrashDialog"=dword:00000000' "$cache/wine/user.reg" 2>/dev/null; then
  WINEPREFIX="$cache/wine" WINEDEBUG=-all timeout --kill-after=30 "$wine_timeout" \
    $wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 \
    || fail "could not turn off Wine's crash dialog"
  WINEPREFIX="$cache/wine" "$wineserver" -w
fi
# One Wine server for all the runs below rather than one per run.
# A server that is already up (another run's) serves as well.
WINEPREFIX="$cache/wine" "$wineserver" -p || true
trap 'WINEPREFIX="$cache/wine" "$wineserver" -k 2>/dev/null || true' EXIT

started=$(stamp)
if [ ! -f "$build/build.ninja" ]; then
  say "configuring Quorvane for Windows in $build"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" "${cross[@]}" "${launcher[@]}" -DQUORVANE_BUILD_BENCH=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$runner" \
    -DCMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES="$rapidjson" >"$build/configure.log" 2>&1 \
    || { tail -n 40 "$build/configure.log" >&2; fail "configuring Quorvane failed"; }
fi
say "building Quorvane for Windows"
ninja_in "$build" quorvane quorvane-batch core_tests ui_tests
say "Quorvane built in $(took "$started")"

# A virtual display for the window tests and the program.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; WINEPREFIX="$cache/wine" "$wineserver" -k 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.2; done

# The core tests under Wine, in the Russian locale.
started=$(stamp)
failed=0
say "running the core tests under Wine"
status=0
(cd "$build/tests" && "$runner" ./core_tests.exe) >"$build/tests/core_tests.log" 2>&1 || status=$?
if [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \]' "$build/tests/core_tests.log"; then
  say "core tests: $(grep -E '^\[  PASSED  \]' "$build/tests/core_tests.log" | tr -d '\r')"
else
  failed=1
  grep -E '^\[  (FAILED|PASSED) +\]|Failure|error' "$build/tests/core_tests.log" | tail -n 40
  say "core tests FAILED ($(stopped_in "$build/tests/core_tests.log" "$status")); the log is $build/tests/core_tests.log"
fi
say "core tests ran in $(took "$started")"

# The window tests under Wine with Windows' own platform, in a Wine desktop of its own (one
# that places and activates windows, as Windows does): drag and drop, the file dialogs, saving
# through QSaveFile, the windows' layout. Qt's Russian texts are found beside the Qt they
# belong to. A Wine desktop always ends well, so the log tells.
started=$(stamp)
mkdir -p "$qt/translations"
cp /usr/share/qt6/translations/qtbase_ru.qm "$qt/translations/"
say "running the window tests under Wine"
status=0
(cd "$build/tests" && DISPLAY=":$display" QUORVANE_TEST_PLATFORM=windows \
  "$runner" explorer /desktop=quorvane-tests,1800x1200 ./ui_tests.exe) >"$build/tests/ui_tests.log" 2>&1 || status=$?
# A program that hung or crashed inside the desktop may outlive it.
[ "$status" -eq 0 ] || WINEPREFIX="$cache/wine" "$wineserver" -k 2>/dev/null || true
if grep -q '^\[  PASSED  \]' "$build/tests/ui_tests.log" && ! grep -q '^\[  FAILED  \]' "$build/tests/ui_tests.log"; then
  say "window tests: $(grep -E '^\[  PASSED  \]' "$build/tests/ui_tests.log" | tr -d '\r')"
else
  failed=1
  grep -v 'FS volume label' "$build/tests/ui_tests.log" | grep -Ev '^\[ +(RUN|OK) +\]' | tail -n 60
  say "window tests FAILED ($(stopped_in "$build/tests/ui_tests.log" "$status")); the log is $build/tests/ui_tests.log"
fi
say "window tests ran in $(took "$started")"

# The batch under Wine writes the committed outputs of the Linux build. Its text-mode output
# ends lines with CR LF, as Windows programs do; that alone is not a difference.
started=$(stamp)
say "checking the batch's outputs under Wine against tests/batch/golden"
batch_runner=$build/quorvane-batch
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$runner" "$build/src/batch/quorvane-batch.exe" >"$batch_runner"
chmod +x "$batch_runner"
rm -rf "$build/batch-outputs"
"$root/scripts/batch-outputs.sh" "$batch_runner" "$build/batch-outputs"
sed -i 's/\r$//' "$build/batch-outputs"/*
if "$root/scripts/compare-batch.py" "$root/tests/batch/golden" "$build/batch-outputs"; then
  say "batch outputs under Wine are the committed ones ($(took "$started"))"
else
  failed=1
  say "the batch's outputs under Wine differ from tests/batch/golden (above)"
fi

# Arguments reach the batch whole, even letters outside the ANSI code page.
far="$build/Ελληνικά 中文 отчёты"
mkdir -p "$far"
cp "$root/tests/fixtures/report_cp1251.htm" "$far/отчёт.htm"
if "$batch_runner" --format text "$(winpath "$far/отчёт.htm")" >"$build/far-path.log" 2>&1; then
  say "the batch under Wine read a report through a path with Greek, Chinese and Cyrillic letters"
else
  failed=1
  cat "$build/far-path.log"
  say "the batch under Wine could not read $far/отчёт.htm"
fi

# Packing: the executables, the DLLs they load, the Qt plugins and Qt's Russian texts.
started=$(stamp)
stage=$build/zip/Quorvane
rm -rf "$build/zip"
mkdir -p "$stage/translations" "$stage/licenses"
cp "$build/src/app/quorvane.exe" "$build/src/batch/quorvane-batch.exe" "$stage/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6PrintSupport; do cp "$qt/bin/$dll.dll" "$stage/"; done
cp "$qcp"/bin/*.dll "$stage/"
cp /usr/lib/gcc/$triplet/12-posix/libstdc++-6.dll /usr/lib/gcc/$triplet/12-posix/libgcc_s_seh-1.dll \
   /usr/$triplet/lib/libwinpthread-1.dll "$stage/"
for kind in platforms styles imageformats printsupport; do
  if [ -d "$qt/plugins/$kind" ]; then cp -r "$qt/plugins/$kind" "$stage/"; fi
done
rm -f "$stage"/platforms/q{minimal,offscreen,direct2d}*.dll
$triplet-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll
cp /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/"
cp "$root/packaging/windows/qt.conf" "$stage/"
sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"
# The licences of what the zip holds: Qt (with the libraries built into it), QCustomPlot,
# and the MinGW-w64 runtime.
qt_src=$(source_dir qt6-base)
qcp_src=$(source_dir qcustomplot)
mkdir -p "$stage/licenses/Qt" "$stage/licenses/QCustomPlot" "$stage/licenses/MinGW-w64"
cp "$qt_src"/LICENSES/{LGPL-3.0-only,GPL-2.0-only,GPL-3.0-only,Qt-GPL-exception-1.0}.txt "$qt_src/debian/copyright" \
   "$stage/licenses/Qt/"
cp "$qcp_src/GPL.txt" "$qcp_src/debian/copyright" "$stage/licenses/QCustomPlot/"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/MinGW-w64/gcc-copyright"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/MinGW-w64/mingw-w64-copyright"
zipfile=$build/quorvane-windows-x64.zip
rm -f "$zipfile"
(cd "$build/zip" && zip -qr9 "$zipfile" Quorvane)
say "packed $zipfile ($(du -h "$zipfile" | cut -f1)) in $(took "$started")"

# The program under Wine on a virtual display, a report with Cyrillic letters in its path
# given on the command line, and a screenshot once its window is up.
started=$(stamp)
reports="$build/Отчёты тестера"
mkdir -p "$reports"
cp "$root/tests/fixtures/report_cp1251.htm" "$reports/отчёт.htm"
DISPLAY=":$display" "$runner" "$stage/quorvane.exe" "$(winpath "$reports/отчёт.htm")" >"$build/screenshot.log" 2>&1 &
program=$!
window=""
for _ in $(seq 120); do
  window=$(DISPLAY=":$display" xwininfo -root -tree 2>/dev/null | grep -m1 '"Quorvane' || true)
  [ -n "$window" ] && break
  sleep 0.5
done
screenshot=$build/windows-screenshot.png
if [ -n "$window" ]; then
  # The window's id and where it stands: "0x... "Quorvane ...": (...)  WxH+x+y  +X+Y".
  id=$(echo "$window" | awk '{print $1}')
  read -r left top <<<"$(echo "$window" | awk '{print $NF}' | tr '+' ' ')"
  sleep 2
  # «Сформировать результат» (8,502 185x27 in the window): the screenshot shows a result.
  DISPLAY=":$display" xdotool mousemove --sync $((left + 100)) $((top + 515)) click 1
  sleep 3
  # The main window back on top of the chart the result opened.
  DISPLAY=":$display" xdotool windowraise "$id"
  sleep 1
  # The whole screen, cut to the windows: without a window manager they overlap as placed.
  DISPLAY=":$display" xwd -root -silent | xwdtopnm 2>/dev/null | pnmcrop -black 2>/dev/null | pnmtopng >"$screenshot"
  say "the program started under Wine; screenshot $screenshot ($(took "$started"))"
else
  failed=1
  say "the program's window did not appear under Wine; its output is in $build/screenshot.log"
fi
kill "$program" 2>/dev/null || true

[ "$failed" -eq 0 ] || fail "something failed under Wine; see above"
say "done: $zipfile"
