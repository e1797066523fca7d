#!/usr/bin/env bash
# Builds the Debian package from the build folder with cpack and checks its metadata and
# content: the program alone, its run-time needs declared, a machine-readable copyright file
# under the licence the metainfo declares, and no error lintian can find, nor a finding about
# hardening, the manual pages or the service's unit. Exit 77 (skip) only
# when dpkg-deb, dpkg-shlibdeps or lintian is missing.
#   debianpackage.sh BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/installedfiles.sh"
build="$1"
version="$2"
id=org.corvalen.Corvalen
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
done

out="$(mktemp -d "${TMPDIR:-/tmp}/corvalen-package.XXXXXX")"
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; exit 1; }
shopt -s nullglob
packages=("$out"/*.deb)
[ ${#packages[@]} -eq 1 ] || { echo "FAIL: cpack made ${#packages[@]} packages" >&2; exit 1; }
deb="${packages[0]}"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = corvalen ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description="$(field Description)"
[ "$(printf '%s\n' "$description" | wc -l)" -gt 1 ] || fail "no long description: $description"
case "$description" in *";"*) fail "the description holds a list separator: $description" ;; esac

# Libraries found by dpkg-shlibdeps, and those loaded at run time: the plugins Qt loads and
# libmosquitto, which publishing loads.
depends="$(field Depends)"
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 \
    libqt6serialport6 qt6-qpa-plugins libqt6sql6-sqlite libmosquitto1; do
    printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$needed" ||
        fail "Depends lacks $needed: $depends"
done

listed="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)"
diff <(installed_files) <(printf '%s\n' "$listed") ||
    fail "the package's files differ from installedfiles.sh (< missing, > unexpected)"

packaged() { dpkg-deb --fsys-tarfile "$deb" | tar -xO "./$1"; }
license="$(packaged "usr/share/metainfo/$id.metainfo.xml" |
    sed -n 's|.*<project_license>\(.*\)</project_license>.*|\1|p')"
[ -n "$license" ] || fail "the metainfo declares no project_license"
copyright="$(packaged usr/share/doc/corvalen/copyright)" || fail "no copyright file"
[ "$(printf '%s\n' "$copyright" | head -n1)" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file does not start with the machine-readable format's line"
# One paragraph for every file: who holds the copyright, and the licence with its text.
printf '%s\n' "$copyright" | awk -v license="$license" '
    /^$/ { files = 0 }
    /^Files: \*$/ { files = 1 }
    files && /^Copyright: [^ ]/ { holder = 1 }
    files && $0 == "License: " license { named = NR }
    named && NR == named + 1 && /^ [^ ]/ { text = 1 }
    END { exit !(holder && named && text) }' ||
    fail "the copyright file has no \"Files: *\" paragraph with a Copyright line and" \
        "\"License: $license\" followed by its text: $copyright"

if ! lintian --fail-on error --display-info --tag-display-limit 0 "$deb" \
    >"$out/lintian.log" 2>&1; then
    fail "lintian finds errors"
fi
cat "$out/lintian.log"
# Beyond errors, even as warnings or hints: both programs position-independent with their
# relocations read-only after start, each with its manual page that groff reads cleanly, and
# the service's unit confined and documented. (Lintian's hint on fortified functions is left
# out: it also comes when every call was checked at compile time.)
findings='hardening-no-(relro|bindnow|pie)|[a-z-]*manual-page|groff-message|systemd-service-file-'
grep -E "^[EWI]: corvalen[^:]*: ($findings)" "$out/lintian.log" &&
    fail "lintian finds fault with the hardening, a manual page or the unit"

# Stack canaries, seen in the programs; checked buffer functions, seen in how they were built.
for program in corvalen corvalen-service; do
    packaged "usr/bin/$program" >"$out/$program"
    readelf --dyn-syms --wide "$out/$program" | grep ' __stack_chk_fail' >/dev/null ||
        fail "$program has no stack protector"
done
unfortified="$(sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$build/compile_commands.json" |
    grep -e '-o src/' | grep -v -e '-D_FORTIFY_SOURCE=2')" &&
    fail "compiled without -D_FORTIFY_SOURCE=2: $(printf '%s\n' "$unfortified" | head -n 3)"

exit "$failed"
