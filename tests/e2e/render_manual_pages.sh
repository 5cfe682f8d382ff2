#!/usr/bin/env bash
# Renders both manual pages as man(1) would and fails on any warning: groff
# with every warning enabled (UTF-8 for both pages, plain ASCII for the
# English one, as man uses it in the C locale) and mandoc's checker. A page
# that renders without complaint but as the wrong characters (input read in
# the wrong encoding) is caught by looking for a few words of each.
#
# Usage: render_manual_pages.sh MAN_DIR
set -uo pipefail
man_dir=$1
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
require_tools groff mandoc col

rendered=$(mktemp)
plain=$(mktemp)
trap 'rm -f "$rendered" "$plain"' EXIT

# A failing status, or any message at all, fails the check.
judge() {
    local what=$1 status=$2 messages=$3
    if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
        fail "$what (status $status)"
        [ -n "$messages" ] && echo "$messages"
    fi
}

# Runs the command; any output on standard error, or a failing status, is a
# failure. Standard output goes to the file $rendered.
check() {
    local what=$1 messages
    shift
    messages=$("$@" 2>&1 >"$rendered")
    judge "$what" $? "$messages"
}

# Runs a checker whose every line of output, on either stream, is a complaint.
lint() {
    local what=$1 messages
    shift
    messages=$("$@" 2>&1)
    judge "$what" $? "$messages"
}

# Fails unless the last rendering holds the text.
expect_text() {
    local what=$1 text=$2
    LC_ALL=C.UTF-8 col -b <"$rendered" >"$plain"
    grep -qF -- "$text" "$plain" || fail "$what: \"$text\" is not in the rendered page"
}

check "groff -Tutf8 tavo.1" groff -Kutf8 -man -Tutf8 -ww "$man_dir/tavo.1"
expect_text "tavo.1" "tavo - full-screen pager for plain and Japanese text"
expect_text "tavo.1" "EXIT STATUS"
check "groff -Tascii tavo.1" groff -man -Tascii -ww "$man_dir/tavo.1"
expect_text "tavo.1 in ASCII" "TAVOEDIT='vi +%d %s'"
lint "mandoc tavo.1" mandoc -Tlint -W warning "$man_dir/tavo.1"

check "groff -Tutf8 ja/tavo.1" groff -Kutf8 -man -Tutf8 -ww "$man_dir/ja/tavo.1"
expect_text "ja/tavo.1" "英文と日本語の文書のための全画面ページャー"
expect_text "ja/tavo.1" "終了ステータス"
lint "mandoc ja/tavo.1" mandoc -Tlint -W warning "$man_dir/ja/tavo.1"

# The Japanese page is UTF-8, as man expects of a page in share/man/ja.
iconv -f UTF-8 -t UTF-8 "$man_dir/ja/tavo.1" >/dev/null 2>&1 || fail "ja/tavo.1 is not valid UTF-8"
# The English page is plain ASCII: every other character is written as an escape.
LC_ALL=C grep -qP '[^\x00-\x7F]' "$man_dir/tavo.1" && fail "tavo.1 holds characters outside ASCII"

finish "both manual pages render without warnings"
