#!/bin/sh
# A packager's build: the source configured with the tests off and
# GoogleTest out of reach (CMake stops when a required package is disabled)
# must still offer every program and the tour's make-sample-5x, and nothing
# of the tests.
#
#   without_tests_test.sh SOURCE_DIR CXX_COMPILER PROGRAM...
set -u
source=$1 compiler=$2
shift 2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vlmnotests.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

if ! cmake -S "$source" -B "$tmp" -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF \
       -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$tmp/configure.log" 2>&1; then
  cat "$tmp/configure.log"
  echo "FAIL: the source does not configure with -DBUILD_TESTING=OFF and no GoogleTest"
  exit 1
fi
cmake --build "$tmp" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort > "$tmp/targets"
failures=0
for target in "$@" make-sample-5x; do
  grep -qx -- "$target" "$tmp/targets" || { echo "FAIL: no target $target"; failures=$((failures + 1)); }
done
tests=$(grep -E '_tests$|^testsupport$|^fake_keyfill$' "$tmp/targets" | tr '\n' ' ')
[ -z "$tests" ] || { echo "FAIL: test targets without BUILD_TESTING: $tests"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "every program, no tests"
[ "$failures" = 0 ]
