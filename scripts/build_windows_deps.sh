#!/usr/bin/env bash
# Builds the third-party libraries of the Windows cross build into one prefix:
#   lib/cmake/re2      static RE2 for x86_64-w64-mingw32, from Debian's source package
#   lib/cmake/GTest    static GoogleTest and GoogleMock, from /usr/src/googletest
#   include-httplib    the single-file, header-only httplib.h from Debian's source package
#                      (Debian's installed httplib.h only declares; its code is in a Linux .so)
#   include-nlohmann   a folder holding only the nlohmann headers (never /usr/include itself)
#   include-simdjson, lib/libsimdjson.a   simdjson's single-file form from Debian's source package
# Usage: scripts/build_windows_deps.sh [PREFIX]   (default: build-win-deps/ in the checkout)
# Each component leaves a stamp file; a prefix that is complete costs well under a second.
# Needs what `scripts/setup.sh --test` installs, including the deb-src entries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build-win-deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
toolchain=$root/cmake/mingw64-toolchain.cmake
jobs=$(nproc)
stamps=$prefix/stamps
mkdir -p "$stamps"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A component is rebuilt when its stamp is missing or records another version of its inputs.
stamp_ok() { [ -f "$stamps/$1" ] && [ "$(cat "$stamps/$1")" = "$2" ]; }
stamp_set() { printf '%s' "$2" > "$stamps/$1"; }

log() { echo "windows deps: $*"; }

# Runs a build step quietly; prints its log only when it fails.
quiet() {
  local logf=$1; shift
  if ! "$@" > "$logf" 2>&1; then
    echo "windows deps: failed: $*" >&2
    tail -n 60 "$logf" >&2
    return 1
  fi
}

# Unpacks a Debian source package (patches applied) into $work/NAME and prints its folder.
source_package() {
  local name=$1 dir="$work/src-$1"
  mkdir -p "$dir"
  (cd "$dir" && quiet "$work/$name-source.log" apt-get source -q "$name")
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1
}

# Configures, builds and installs one CMake project as a static MinGW library into the prefix.
cross_install() {
  local name=$1 src=$2; shift 2
  quiet "$work/$name-cmake.log" cmake -S "$src" -B "$work/$name-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  quiet "$work/$name-build.log" cmake --build "$work/$name-build" -j"$jobs"
  quiet "$work/$name-install.log" cmake --install "$work/$name-build"
}

pkg_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
compiler_version=$(x86_64-w64-mingw32-g++-posix -dumpversion)

# --- RE2 --------------------------------------------------------------------------------------
re2_key="re2 $(pkg_version libre2-dev) gcc $compiler_version"
if stamp_ok re2 "$re2_key" && [ -f "$prefix/lib/cmake/re2/re2Config.cmake" ]; then
  log "re2 up to date"
else
  log "building re2"
  t0=$SECONDS
  src=$(source_package re2)
  [ -n "$src" ] || { echo "windows deps: no re2 source (run scripts/setup.sh --test)" >&2; exit 1; }
  # Debian's repack drops three generated tables; regenerate them from the scripts it keeps.
  (cd "$src" &&
    perl re2/make_perl_groups.pl > re2/perl_groups.cc &&
    /usr/bin/python3 re2/make_unicode_groups.py > re2/unicode_groups.cc &&
    /usr/bin/python3 re2/make_unicode_casefold.py > re2/unicode_casefold.cc)
  cross_install re2 "$src" -DRE2_BUILD_TESTING=OFF
  stamp_set re2 "$re2_key"
  log "re2 built in $((SECONDS - t0)) s"
fi

# --- GoogleTest + GoogleMock ------------------------------------------------------------------
gtest_key="googletest $(pkg_version googletest) gcc $compiler_version"
if stamp_ok gtest "$gtest_key" && [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  log "googletest up to date"
else
  log "building googletest"
  t0=$SECONDS
  [ -f /usr/src/googletest/CMakeLists.txt ] || { echo "windows deps: no /usr/src/googletest" >&2; exit 1; }
  cross_install gtest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  stamp_set gtest "$gtest_key"
  log "googletest built in $((SECONDS - t0)) s"
fi

# --- cpp-httplib (single-file header) ---------------------------------------------------------
httplib_key="cpp-httplib $(pkg_version libcpp-httplib-dev)"
if stamp_ok httplib "$httplib_key" && [ -f "$prefix/include-httplib/httplib.h" ]; then
  log "httplib up to date"
else
  log "unpacking cpp-httplib"
  src=$(source_package cpp-httplib)
  [ -n "$src" ] && [ -f "$src/httplib.h" ] || { echo "windows deps: no httplib.h in the cpp-httplib source" >&2; exit 1; }
  # The header-only form defines its functions inline; the declarations-only form would not link.
  grep -q 'inline std::string encode_query_param' "$src/httplib.h" ||
    { echo "windows deps: $src/httplib.h is not the header-only form" >&2; exit 1; }
  mkdir -p "$prefix/include-httplib"
  cp "$src/httplib.h" "$prefix/include-httplib/httplib.h"
  stamp_set httplib "$httplib_key"
fi

# --- simdjson (single-file form, static) ------------------------------------------------------
simdjson_key="simdjson $(pkg_version libsimdjson-dev) gcc $compiler_version sse-only"
if stamp_ok simdjson "$simdjson_key" && [ -f "$prefix/lib/libsimdjson.a" ] && [ -f "$prefix/include-simdjson/simdjson.h" ]; then
  log "simdjson up to date"
else
  log "building simdjson"
  t0=$SECONDS
  src=$(source_package simdjson)
  [ -n "$src" ] && [ -f "$src/singleheader/simdjson.cpp" ] ||
    { echo "windows deps: no singleheader/simdjson.cpp in the simdjson source" >&2; exit 1; }
  mkdir -p "$prefix/include-simdjson" "$prefix/lib"
  cp "$src/singleheader/simdjson.h" "$prefix/include-simdjson/simdjson.h"
  # MinGW's GCC does not align the stack for 32-byte AVX spills (a crash on a user's machine), so
  # the Windows build keeps simdjson's SSE kernel and leaves out the AVX2 and AVX-512 ones.
  quiet "$work/simdjson-build.log" x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -DNDEBUG \
    -DSIMDJSON_IMPLEMENTATION_HASWELL=0 -DSIMDJSON_IMPLEMENTATION_ICELAKE=0 \
    -I"$src/singleheader" -c "$src/singleheader/simdjson.cpp" -o "$work/simdjson.o"
  rm -f "$prefix/lib/libsimdjson.a"
  quiet "$work/simdjson-ar.log" x86_64-w64-mingw32-ar rcs "$prefix/lib/libsimdjson.a" "$work/simdjson.o"
  stamp_set simdjson "$simdjson_key"
  log "simdjson built in $((SECONDS - t0)) s"
fi

# --- nlohmann/json (headers only) -------------------------------------------------------------
if [ -d "$prefix/include-nlohmann/nlohmann" ] && [ -f "$prefix/include-nlohmann/nlohmann/json.hpp" ]; then
  log "nlohmann up to date"
else
  [ -f /usr/include/nlohmann/json.hpp ] || { echo "windows deps: no /usr/include/nlohmann (nlohmann-json3-dev)" >&2; exit 1; }
  mkdir -p "$prefix/include-nlohmann"
  rm -rf "$prefix/include-nlohmann/nlohmann"
  ln -s /usr/include/nlohmann "$prefix/include-nlohmann/nlohmann"
  log "nlohmann linked"
fi

log "ready in $prefix"
