#!/usr/bin/env bash
# Runs a validator on one of the files the desktop reads; exit 77 (skip) only when the
# validator is not installed.
#   validatemetadata.sh appstreamcli|desktop-file-validate FILE
set -euo pipefail
tool="$1"
file="$2"
command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
case "$tool" in
appstreamcli) appstreamcli validate --no-net --no-color "$file" ;;
desktop-file-validate)
    # It prints hints and errors alike and exits 0 on hints; any output line is a finding.
    output="$(desktop-file-validate "$file" 2>&1)" || { echo "$output" >&2; exit 1; }
    [ -z "$output" ] || { echo "$output" >&2; exit 1; }
    ;;
esac
