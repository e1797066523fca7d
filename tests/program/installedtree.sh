#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree: exactly the program, its
# desktop entry, its metainfo and its icons, each where desktops look for them, and the service
# with its systemd unit.
#   installedtree.sh BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/installedfiles.sh"
build="$1"
version="$2"
id=org.corvalen.Corvalen

prefix="$(mktemp -d "${TMPDIR:-/tmp}/corvalen-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >"$prefix/install.log"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

diff <(installed_files) <(cd "$prefix" && find . -type f -printf '%P\n' | sort -u | grep -v '^install.log$') ||
    fail "the installed files differ from installedfiles.sh (< missing, > unexpected)"

[ -x "$prefix/usr/bin/corvalen" ] || fail "usr/bin/corvalen is not executable"
line="$("$prefix/usr/bin/corvalen" --version)" || fail "corvalen --version failed"
[ "$line" = "Corvalen $version" ] || fail "corvalen --version printed '$line'"
line="$("$prefix/usr/bin/corvalen-service" --version)" || fail "corvalen-service --version failed"
[ "$line" = "corvalen-service $version" ] || fail "corvalen-service --version printed '$line'"

# The service's unit, as systemd would read an instance of it, finding the service in the tree,
# and confined as tightly as the service allows: systemd's exposure score at most 2.0 of 10.
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no --recursive-errors=no --root="$prefix" corvalen@reef.service ||
        fail "systemd-analyze finds fault with corvalen@.service"
    systemd-analyze security --offline=true --threshold=20 --no-pager --root="$prefix" \
        corvalen@reef.service >"$prefix/security.log" 2>&1 ||
        fail "corvalen@.service is exposed more than 2.0:" \
            "$(grep -E '✗|Overall' "$prefix/security.log")"
    grep 'Overall exposure level' "$prefix/security.log"
fi

# Each PNG is as large as the folder it sits in says (width and height from its header).
for size in 16 24 32 48 64 128 256; do
    png="$prefix/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$png" ] || continue
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
        fail "$png is ${width}x${height}"
done

desktop="$prefix/usr/share/applications/$id.desktop"
grep -qx 'Exec=corvalen' "$desktop" || fail "the desktop entry does not start corvalen"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
metainfo="$prefix/usr/share/metainfo/$id.metainfo.xml"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"

exit "$failed"
