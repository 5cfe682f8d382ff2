#!/usr/bin/env bash
# Installs a build into a temporary prefix and packages it with CPack as a
# Debian package, and checks what each holds: the executable and the two
# manual pages, nothing else, and a package whose metadata and contents are
# right. Everything happens in a temporary folder; nothing is installed
# system-wide.
#
# Usage: install_and_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# The files below a folder, one relative path a line, sorted.
files_below() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

# The manual page in a file is the one in the source tree (compressed or not).
same_page() {
    local installed=$1 original=$2
    local text
    case "$installed" in
        *.gz) text=$(gzip -dc "$installed") ;;
        *) text=$(cat "$installed") ;;
    esac
    [ "$text" = "$(cat "$original")" ] || fail "$installed differs from $original"
}

# The executable runs: with standard output not a terminal it copies its input.
runs() {
    local binary=$1
    local copied
    copied=$(printf 'first line\nsecond line\n' | "$binary") || fail "$binary did not run"
    [ "$copied" = $'first line\nsecond line' ] || fail "$binary copied \"$copied\""
}

# The two manual pages below a share/man folder are those of the source tree.
same_pages() {
    local man=$1
    same_page "$man/man1/tavo.1$page_suffix" "$source_dir/man/tavo.1"
    same_page "$man/ja/man1/tavo.1$page_suffix" "$source_dir/man/ja/tavo.1"
}

# What an installation holds below the prefix given: the executable and the
# two manual pages, one path a line, sorted.
installed_files() {
    printf '%s\n' "${1}bin/tavo" "${1}share/man/ja/man1/tavo.1$page_suffix" \
        "${1}share/man/man1/tavo.1$page_suffix"
}

# The list of files is the one expected.
same_files() {
    local what=$1 actual=$2 expected=$3
    [ "$actual" = "$expected" ] || fail "$what holds:
$actual
expected:
$expected"
}

# ---- cmake --install --------------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }

page_suffix=.gz
[ -f "$prefix/share/man/man1/tavo.1" ] && page_suffix=
same_files "the prefix" "$(files_below "$prefix")" "$(installed_files "")"
[ -x "$prefix/bin/tavo" ] || fail "bin/tavo is not executable"
runs "$prefix/bin/tavo"
same_pages "$prefix/share/man"

# man finds both pages in the prefix, as it will in ~/.local.
if command -v man >/dev/null; then
    found=$(MANPATH="$prefix/share/man" man -w tavo)
    [ "$found" = "$prefix/share/man/man1/tavo.1$page_suffix" ] || fail "man -w tavo gives $found"
    found=$(MANPATH="$prefix/share/man" man -L ja -w tavo)
    [ "$found" = "$prefix/share/man/ja/man1/tavo.1$page_suffix" ] ||
        fail "man -L ja -w tavo gives $found"
    MANPATH="$prefix/share/man" MANWIDTH=80 man tavo 2>/dev/null >"$work/page.txt"
    grep -q "pager for plain and Japanese text" "$work/page.txt" ||
        fail "man tavo does not show the page"
fi

# ---- cpack -G DEB ------------------------------------------------------------------
package_dir=$work/package
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$package_dir" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
architecture=$(dpkg --print-architecture)
deb=$package_dir/tavo_1.04a_${architecture}.deb
[ -f "$deb" ] || { ls -R "$package_dir"; fail "no $deb"; }

# The metadata.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavo ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.04a ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = text ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer: $(field Maintainer)"
description=$(field Description)
[[ "$description" == "full-screen pager for plain and Japanese text"$'\n'* ]] ||
    fail "Description: $description"
[[ "$description" == *"gives the terminal back as it found it."* ]] ||
    fail "the long description is missing: $description"
# The libraries the executable needs, as dpkg-shlibdeps found them.
[[ "$(field Depends)" == *libc6* ]] || fail "Depends: $(field Depends)"
[ "$(field Installed-Size)" -gt 0 ] || fail "Installed-Size: $(field Installed-Size)"
dpkg-deb -I "$deb" >"$work/info.txt" || fail "dpkg-deb -I failed"
grep -q 'control archive=' "$work/info.txt" || fail "dpkg-deb -I shows no control archive"
grep -q ' md5sums ' "$work/info.txt" || fail "the package has no md5sums"

# The contents: the files under /usr, owned by root, the executable runnable.
dpkg-deb -c "$deb" >"$work/contents.txt" || fail "dpkg-deb -c failed"
files=$(awk '$1 !~ /^d/ { print $6 }' "$work/contents.txt" | LC_ALL=C sort)
same_files "the package" "$files" "$(installed_files ./usr/)"
if awk '{ print $2 }' "$work/contents.txt" | grep -qv '^root/root$'; then
    cat "$work/contents.txt"
    fail "a file of the package is not owned by root"
fi
grep -q '^-rwxr-xr-x .* \./usr/bin/tavo$' "$work/contents.txt" ||
    fail "usr/bin/tavo is not -rwxr-xr-x: $(grep 'usr/bin/tavo' "$work/contents.txt")"

# What the package unpacks is what was built.
dpkg-deb -x "$deb" "$work/unpacked"
runs "$work/unpacked/usr/bin/tavo"
same_pages "$work/unpacked/usr/share/man"

echo "installed and packaged: $(basename "$deb")"
