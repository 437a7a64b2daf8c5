#!/usr/bin/env bash
# tools/windows-deps against a scripted archive: which versions it builds, when it falls back
# and says so, that a fallback is tried again, and that no folder of the cache is ever removed.
# apt-get, apt-cache, dpkg-query, dpkg-parsechangelog and cmake are stand-ins on the PATH (a
# table of listed, unservable and installed versions; builds that only make their folders), so
# it needs no network and takes a moment.
#   windows_deps_test.sh
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d /tmp/lumenhall-windows-deps-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fake=$work/fake
cache=$work/cache
mkdir -p "$fake/bin" "$fake/listed" "$fake/installed" "$cache"
: > "$fake/unservable"

# ---- the stand-ins ----
cat > "$fake/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >> "$FAKE/log"
for last; do :; done
case " $* " in
  *" source "*)
    grep -qxF "$last" "$FAKE/unservable" && { echo "E: Failed to fetch $last" >&2; exit 100; }
    package=${last%%=*} version=${last#*=}
    mkdir -p "$package-${version%%-*}/debian" "$package-${version%%-*}/expat"
    echo "$package ($version) bookworm; urgency=medium" > "$package-${version%%-*}/debian/changelog"
    echo "#cmakedefine XML_DTD" > "$package-${version%%-*}/expat/expat_config.h.cmake"
    touch "$package-${version%%-*}/expat/CMakeLists.txt"
    cp "$FAKE/configure" "$package-${version%%-*}/configure"
    ;;
esac
exit 0
EOF
cat > "$fake/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
for last; do :; done
while read -r version; do printf 'Package: %s\nVersion: %s\n\n' "$last" "$version"; done \
  < "$FAKE/listed/$last"
EOF
cat > "$fake/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
for last; do :; done
case "$last" in
  g++-mingw-w64-i686-posix|binutils-mingw-w64-i686|cmake|ninja-build|dpkg-dev|make)
    echo "install ok installed 1" ;;
  *) [ -f "$FAKE/installed/$last" ] && echo "install ok installed $(cat "$FAKE/installed/$last")" ;;
esac
exit 0
EOF
cat > "$fake/bin/dpkg-parsechangelog" <<'EOF'
#!/usr/bin/env bash
sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' debian/changelog
EOF
cat > "$fake/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >> "$FAKE/log"
build="" prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    -B) build=$2; shift ;;
    -DCMAKE_INSTALL_PREFIX=*) prefix=${1#*=} ;;
    --install) build=$2; prefix=$(cat "$2/prefix"); mkdir -p "${DESTDIR:-}$prefix/lib"
      touch "${DESTDIR:-}$prefix/lib/lib$(basename "$2").a" ;;
  esac
  shift
done
if [ -n "$prefix" ] && [ -n "$build" ]; then mkdir -p "$build"; echo "$prefix" > "$build/prefix"; fi
exit 0
EOF
# An autotools source's configure: notes the prefix in the build folder and makes its parts.
cat > "$fake/configure" <<'EOF'
#!/usr/bin/env bash
echo "configure $*" >> "$FAKE/log"
for argument; do case "$argument" in --prefix=*) echo "${argument#*=}" > prefix ;; esac; done
mkdir -p src/microhttpd src/include
EOF
chmod +x "$fake/configure"
cat > "$fake/bin/make" <<'EOF'
#!/usr/bin/env bash
echo "make $*" >> "$FAKE/log"
dir="" destdir="" install=0
while [ $# -gt 0 ]; do
  case "$1" in
    -C) dir=$2; shift ;;
    install) install=1 ;;
    DESTDIR=*) destdir=${1#*=} ;;
  esac
  shift
done
if [ $install = 1 ] && [ "$(basename "$dir")" = microhttpd ]; then
  prefix=$(cat "$dir/../../prefix")
  mkdir -p "$destdir$prefix/lib"
  touch "$destdir$prefix/lib/libmicrohttpd.a"
fi
exit 0
EOF
cat > "$fake/bin/i686-w64-mingw32-objcopy" <<'EOF'
#!/usr/bin/env bash
echo "objcopy $*" >> "$FAKE/log"
EOF
chmod +x "$fake/bin/"*
export FAKE=$fake PATH=$fake/bin:$PATH LUMENHALL_WINDOWS_DEPS_CACHE=$cache

failures=0
fail() {
  echo "FAILED: $current: $1"
  failures=$((failures + 1))
}
listed() { printf '%s\n' "${@:2}" > "$fake/listed/$1"; }      # SOURCE VERSIONS...
installed() { echo "$2" > "$fake/installed/$1"; }               # PACKAGE VERSION
unservable() { printf '%s\n' "$@" > "$fake/unservable"; }       # SOURCE=VERSION...
# run [ARGUMENTS]: the tool's output in out, its messages in err, its status in status; the
# stand-ins' calls in calls.
run() {
  : > "$fake/log"
  status=0
  out=$("$top/tools/windows-deps" "$@" 2>"$work/err") || status=$?
  err=$(cat "$work/err")
  calls=$(cat "$fake/log")
}
folder() { echo "$cache/curl-$1_expat-$2_microhttpd-$microhttpd"; }  # CURL EXPAT
expect() {  # WHAT CONDITION...
  local what=$1
  shift
  "$@" || fail "$what (status $status; output: $out; messages: $err)"
}
has() { grep -qF -- "$2" <<<"$1"; }
lacks() { ! grep -qF -- "$2" <<<"$1"; }

curl_new=7.88.1-10+deb12u15
expat_old=2.5.0-1+deb12u2 expat_new=2.5.0-1+deb12u6
listed curl "$curl_new" 7.88.1-10+deb12u5
listed expat "$expat_new" "$expat_old"
microhttpd=0.9.75-6
listed libmicrohttpd "$microhttpd"
installed libcurl4-openssl-dev "$curl_new"
installed libexpat1-dev "$expat_new"
installed libmicrohttpd-dev "$microhttpd"
# A folder of another build, with a library more: never touched.
mkdir -p "$cache/curl-${curl_new}_expat-${expat_new}_other-1.0"
touch "$cache/curl-${curl_new}_expat-${expat_new}_other-1.0/mine"

current=fresh_cache_gets_the_newest
run
expect "the newest folder" [ "$out" = "$(folder "$curl_new" "$expat_new")" ]
expect "its VERSIONS" [ "$(cat "$out/VERSIONS" 2>/dev/null)" = "$(printf 'curl %s\nexpat %s\nmicrohttpd %s' "$curl_new" "$expat_new" "$microhttpd")" ]
expect "no fallback mark" [ ! -e "$out/FALLBACK" ]
expect "current names it" [ "$(readlink -f "$cache/current")" = "$out" ]
expect "no fallback said" lacks "$err" FALLBACK
expect "the libraries built" [ -f "$out/lib/libbuild-curl.a" ] && [ -f "$out/lib/libbuild-expat.a" ] &&
  [ -f "$out/lib/libmicrohttpd.a" ]
expect "the export marks taken out" has "$calls" "objcopy --remove-section=.drectve"
newest=$out

current=current_serves_without_fetching
run
expect "the same folder" [ "$out" = "$newest" ]
expect "nothing fetched or built" [ -z "$calls" ]

current=rebuild_of_the_same_versions_keeps_the_folder
inode=$(stat -c %i "$newest")
run --rebuild
expect "the same folder" [ "$out" = "$newest" ]
expect "the same folder, not a new one" [ "$(stat -c %i "$newest")" = "$inode" ]
expect "fetched again" has "$calls" "source expat=$expat_new"
expect "not built again" lacks "$calls" "--build" && lacks "$calls" "make "

current=linux_build_moved_ahead
expat_u7=2.5.0-1+deb12u7
listed expat "$expat_u7" "$expat_new" "$expat_old"
installed libexpat1-dev "$expat_u7"
run
expect "the new level's folder" [ "$out" = "$(folder "$curl_new" "$expat_u7")" ]
expect "the older folder stays" [ -f "$newest/VERSIONS" ]
u7=$out

current=unserved_update_is_a_declared_fallback
expat_u8=2.5.0-1+deb12u8
listed expat "$expat_u8" "$expat_u7" "$expat_new"
installed libexpat1-dev "$expat_u8"
unservable "expat=$expat_u8"
run
expect "built on the newest served" [ "$out" = "$u7" ]
expect "said, with the update it lacks" has "$err" "FALLBACK: expat $expat_u7 is built, not $expat_u8"
expect "says how to rebuild" has "$err" "tools/windows-deps --rebuild"
expect "marked in its folder" has "$(cat "$out/FALLBACK" 2>/dev/null)" "expat $expat_u7 lacks $expat_u8"
expect "current names it" [ "$(readlink -f "$cache/current")" = "$out" ]
expect "a declared fallback for --check" eval '"$top/tools/windows-deps" --check "$out" >/dev/null; [ $? = 77 ]'

current=fallback_is_tried_again
run
expect "the newer source asked for again" has "$calls" "source expat=$expat_u8"
expect "said again" has "$err" FALLBACK
expect "the fallback's folder serves, not built again" [ "$out" = "$u7" ] && lacks "$calls" "--build"

current=served_at_last_replaces_the_fallback
unservable
run
expect "the newest folder" [ "$out" = "$(folder "$curl_new" "$expat_u8")" ]
expect "no fallback mark" [ ! -e "$out/FALLBACK" ]
expect "no fallback said" lacks "$err" FALLBACK
expect "current names it" [ "$(readlink -f "$cache/current")" = "$out" ]
expect "the fallback's folder stays" [ -f "$u7/VERSIONS" ]
run
expect "then serves without fetching" [ -z "$calls" ]

current=linux_level_the_archive_does_not_list
expat_u9=2.5.0-1+deb12u9
installed libexpat1-dev "$expat_u9"
run
expect "built on the newest listed" [ "$out" = "$(folder "$curl_new" "$expat_u8")" ]
expect "a fallback lacking the Linux build's version" has "$err" "It lacks the updates: $expat_u9"
expect "marked" has "$(cat "$out/FALLBACK" 2>/dev/null)" "expat $expat_u8 lacks $expat_u9"
installed libexpat1-dev "$expat_u8"

current=check_against_the_linux_build
run
expect "the mark goes once it is the newest again" [ ! -e "$out/FALLBACK" ]
run --check "$out"
expect "at the level" [ "$status" = 0 ]
run --check "$newest"
expect "behind without a mark" [ "$status" = 1 ] && has "$out" "nothing says so"

current=no_folder_removed
for dir in "$newest" "$u7" "$(folder "$curl_new" "$expat_u8")"; do
  expect "$dir stays" [ -f "$dir/VERSIONS" ]
done
expect "the other build's folder is untouched" \
  [ -f "$cache/curl-${curl_new}_expat-${expat_new}_other-1.0/mine" ]
expect "nothing half-built left" [ -z "$(find "$cache" -maxdepth 1 -name '.*' ! -name . )" ]

[ $failures = 0 ] && echo "all cases passed"
[ $failures = 0 ]
