#!/bin/sh
# The Debian package as a sysop gets it:
#
#   package_test.sh BUILD_DIR PACKAGE VERSION PROGRAM...
#
# makes the package with cpack from the build, checks its control fields
# and its file list (every program in /usr/bin, stripped, with its manual
# page, the README, nothing else), renders every manual page with groff
# warnings on, and installs the package with dpkg into a scratch root with
# a dpkg database of its own, where every program answers --version with
# the package's version and man finds every page, and removes it again,
# which must leave nothing.
# The machine's own /usr is never touched.  Exit 77 (skipped) without
# dpkg-deb.
set -u
build=$1 package=$2 version=$3
shift 3
programs="$*"

command -v dpkg-deb >/dev/null 2>&1 || { echo "no dpkg-deb: skipped"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vlmpackage.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The package.
if ! cpack -G DEB -B "$tmp/out" --config "$build/CPackConfig.cmake" > "$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack could not make the package"
  exit 1
fi
set -- "$tmp"/out/*.deb
[ $# = 1 ] && [ -f "$1" ] || { ls -l "$tmp/out"; echo "FAIL: not one .deb"; exit 1; }
deb=$1
echo "made $(basename "$deb") ($(wc -c < "$deb") bytes)"

# Its control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)', not $package"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
case "$(field Maintainer)" in
  *?\ \<*@*\>) ;;
  *) fail "Maintainer '$(field Maintainer)' is not NAME <ADDRESS>" ;;
esac
for lib in libc6 libstdc++6; do
  field Depends | tr ',' '\n' | grep -q "^ *$lib\( \|$\)" || fail "Depends '$(field Depends)' lacks $lib"
done
[ -n "$(field Description)" ] || fail "no Description"

# Its files: exactly the programs, their pages and the README.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | sed 's| \./| /|' | sort > "$tmp/listed"
{
  for p in $programs; do
    echo "-rwxr-xr-x /usr/bin/$p"
    echo "-rw-r--r-- /usr/share/man/man1/$p.1"
  done
  echo "-rw-r--r-- /usr/share/doc/$package/README.md"
} | sort > "$tmp/wanted"
if ! cmp -s "$tmp/wanted" "$tmp/listed"; then
  fail "the package's files differ from the programs, pages and README (- wanted, + listed):"
  diff "$tmp/wanted" "$tmp/listed" | sed -n 's/^</  -/p; s/^>/  +/p'
fi

# Stripped programs, pages that render without a warning.
dpkg-deb -x "$deb" "$tmp/unpacked"
for p in $programs; do
  binary="$tmp/unpacked/usr/bin/$p"
  [ -f "$binary" ] || continue
  if grep -q -a -e '\.debug_info' -e '\.symtab' "$binary"; then
    fail "/usr/bin/$p is not stripped"
  fi
done
if command -v groff >/dev/null 2>&1; then
  for p in $programs; do
    page="$tmp/unpacked/usr/share/man/man1/$p.1"
    [ -f "$page" ] || continue
    head -n 1 "$page" | grep -q "^\.TH $(printf %s "$p" | sed 's/-/\\\\-/g') 1 " ||
      fail "$p.1 does not begin with .TH $p 1"
    grep -q '@[A-Z_]*@' "$page" && fail "$p.1 has a placeholder left: $(grep -o '@[A-Z_]*@' "$page" | head -n 1)"
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $p.1: $warnings"
  done
else
  echo "no groff: the pages are not rendered"
fi

# Installed into a scratch root and removed again.
root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: > "$root/var/lib/dpkg/status"
: > "$root/var/lib/dpkg/available"
dpkg="dpkg --root=$root --force-not-root --force-depends --force-bad-path --log=/dev/null"
if ! $dpkg -i "$deb" > "$tmp/dpkg.log" 2>&1; then
  cat "$tmp/dpkg.log"
  fail "dpkg -i failed"
fi
mkdir "$tmp/empty"
for p in $programs; do
  [ -x "$root/usr/bin/$p" ] || { fail "$p is not installed in /usr/bin"; continue; }
  # The installed, stripped program runs and knows the package's version;
  # it is asked in an empty directory, which it must leave empty.
  shown=$(cd "$tmp/empty" && "$root/usr/bin/$p" --version < /dev/null 2>&1)
  status=$?
  [ "$status" = 0 ] || fail "$p --version exits $status"
  [ "$shown" = "$p (Velmora 6.x maintenance suite) $version" ] ||
    fail "$p --version says '$shown'"
done
[ -z "$(ls -A "$tmp/empty")" ] || fail "--version left files: $(ls -A "$tmp/empty")"
if command -v man >/dev/null 2>&1; then
  for p in $programs; do
    found=$(MANPATH="$root/usr/share/man" man -w "$p" 2>/dev/null)
    [ "$found" = "$root/usr/share/man/man1/$p.1" ] || fail "man -w $p finds '$found'"
  done
fi
if ! $dpkg -r "$package" > "$tmp/dpkg.log" 2>&1; then
  cat "$tmp/dpkg.log"
  fail "dpkg -r failed"
fi
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
         ! -path './var/lib/dpkg/*' | sort)
[ -z "$left" ] || fail "dpkg -r left behind: $left"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the package is sound"
