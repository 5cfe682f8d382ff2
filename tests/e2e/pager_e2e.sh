#!/usr/bin/env bash
# tavo as the pager of other programs, end to end in a real terminal (tmux):
# git log through core.pager in a small repository made here, with and
# without its colours; man through MANPAGER (with col -b) and through PAGER;
# and --help, --version and an unknown long word, whose text must stay on
# the screen once the terminal is given back. After each run the shell's
# screen and its terminal settings must be as they were.
#
# Usage: pager_e2e.sh PATH-TO-TAVO MAN_DIR
set -u

tavo=$(realpath "$1")
man_dir=$(realpath "$2")
session=pager
source "$(dirname "${BASH_SOURCE[0]}")/tmux_helpers.sh"
require_tools git man col
wait_seconds=15

# A fresh shell in an 80x25 window (or as many rows as given) with a known
# environment, its screen marked and its terminal settings saved.
start_shell() {
    local rows=${1:-25}
    new_shell "env -u TAVO -u TAVOEDIT -u VISUAL -u EDITOR -u TAVO4TAB -u MANPAGER -u PAGER -u GIT_PAGER -u LESS \
             HOME=$work GIT_CONFIG_NOSYSTEM=1 TAVOMODE=us LC_ALL=C.UTF-8 MANWIDTH=78 PS1='$ ' sh" "$rows"
    mark_screen "cd $work/repo"
}
# The shell's screen, its prompt and its terminal settings are back, and the
# command that ran the pager ended with status 0.
expect_restored() {
    local what=$1 status=${2:-0}
    wait_text "STATUS=$status" || fail "$what: the command did not end with status $status"
    screen | grep -q '^BEFORE-THE-PAGER' || fail "$what: the screen before the pager is not back"
    expect_settings_restored "$what"
}

# ---- A small repository whose log is longer than a screen -----------------------
mkdir -p "$work/repo"
(
    export HOME=$work GIT_CONFIG_NOSYSTEM=1
    cd "$work/repo" &&
        git init -q &&
        for n in $(seq -w 1 60); do
            git -c user.name=Tester -c user.email=tester@example.org \
                commit -q --allow-empty -m "change number $n"
        done
) || {
    echo "FAIL: the repository could not be made"
    exit 1
}
# The manual page where man finds it.
mkdir -p "$work/man/man1"
cp "$man_dir/tavo.1" "$work/man/man1/tavo.1"

# ---- git log through core.pager, colours off -------------------------------------
start_shell
type_line "git -c core.pager=$tavo -c color.pager=false log; echo STATUS=\$?"
wait_status '<STDIN>' || fail "git: the status row"
wait_text 'change number 60' || fail "git: the newest commit is shown first"
screen | grep -qF '^[' && fail "git: escape sequences with color.pager=false"
keys G
wait_text 'change number 01' || fail "git: G shows the first commit"
keys /
wait_text 'Search Forward' || fail "git: the search prompt"
# Esc alone: a key right after it would make the two one Alt key.
keys Escape
wait_gone 'Search Forward' || fail "git: Esc does not cancel the search prompt"
keys g
wait_text 'change number 60' || fail "git: g shows the newest commit again"
keys q
expect_restored "git log"

# ---- git log with its colours: shown in caret form, never sent --------------------
start_shell
type_line "GIT_PAGER=$tavo git -c color.ui=always log; echo STATUS=\$?"
wait_status '<STDIN>' || fail "git colours: the status row"
wait_text '^[[33mcommit ' || fail "git colours: the escape sequences are not shown as carets"
keys q
expect_restored "git log in colour"

# ---- With -A: git's colours and man's emphasis shown, at their columns -----------------
# A repository whose log shows a diff: tabs after the colour, and a word far
# down inside a coloured run.
mkdir -p "$work/diffs"
(
    export HOME=$work GIT_CONFIG_NOSYSTEM=1
    cd "$work/diffs" && git init -q &&
        printf 'first\n\told line\n' > notes.txt &&
        git add notes.txt && git -c user.name=Tester -c user.email=tester@example.org commit -q -m one &&
        { printf 'first\n\tnew line\n'; for n in $(seq 1 40); do echo "added $n"; done;
          echo 'the needle in green'; } > notes.txt &&
        git -c user.name=Tester -c user.email=tester@example.org commit -q -am two
) || {
    echo "FAIL: the repository with a diff could not be made"
    exit 1
}
# The screen with its colours, as capture-pane -e gives it.
coloured_screen() { tmux_ capture-pane -e -p -t "$session" 2>/dev/null; }
# True when a row of the coloured screen holds the text right after the SGR
# parameters given (other SGR sequences may come between them).
coloured_holds() { coloured_screen | grep -qP -- "\e\[$1m(\e\[[0-9;]*m)*\Q$2\E"; }
wait_coloured() { wait_until "$wait_seconds" coloured_holds "$1" "$2"; }

start_shell
type_line "cd $work/diffs; git -c core.pager='$tavo -A' -c color.ui=always log -p; echo STATUS=\$?"
wait_status '<STDIN>' || fail "git -A: the status row"
wait_coloured 33 'commit ' || fail "git -A: the commit line is not yellow"
screen | grep -qF '^[' && fail "git -A: escape sequences shown in caret form"
wait_coloured 31 '-       old line' || fail "git -A: the removed line is not red at its columns"
# git leaves the tab after + uncoloured.
wait_coloured 32 'new line' || fail "git -A: the added line is not green"
screen | grep -qE '^\+       new line' || fail "git -A: the added line's tab is not at its columns"
coloured_holds 1 'diff --git' || fail "git -A: the diff's header is not bold"
keys /
wait_text 'Search Forward' || fail "git -A: the search prompt"
type_line "needle"
wait_for '^\+the needle in green' || fail "git -A: a word in colour is not found"
coloured_holds '(30;107|107;30|30|107)' '+the needle in green' ||
    fail "git -A: the found line is not highlighted"
keys q
expect_restored "git log -p with -A"

# man's bold and underline: from SGR sequences, and from overstrikes (grotty -c).
for sgr in yes no; do
    start_shell
    no_sgr=; [ $sgr = no ] && no_sgr="GROFF_NO_SGR=1 MANROFFOPT=-c"
    type_line "$no_sgr MANPATH=$work/man MANPAGER='$tavo -A' man tavo; echo STATUS=\$?"
    wait_status '<STDIN>' || fail "man -A ($sgr SGR): the status row"
    wait_coloured 1 'NAME' || fail "man -A ($sgr SGR): NAME is not bold"
    screen | grep -qE '^NAME' || fail "man -A ($sgr SGR): NAME is not at the first column"
    screen | grep -qF '^H' && fail "man -A ($sgr SGR): overstrikes shown in caret form"
    screen | grep -qF '^[' && fail "man -A ($sgr SGR): escape sequences shown in caret form"
    coloured_holds 4 'file' || fail "man -A ($sgr SGR): an underlined word is not underlined"
    keys q
    expect_restored "man with -A ($sgr SGR)"
done

# ---- man through MANPAGER, its overstrikes removed by col -b ------------------------
start_shell
type_line "MANPATH=$work/man MANPAGER='sh -c \"col -b | $tavo\"' man tavo; echo STATUS=\$?"
wait_status '<STDIN>' || fail "man: the status row"
wait_text 'pager for plain and Japanese text' || fail "man: the page is not shown"
screen | grep -qF '^H' && fail "man: overstrikes are left with col -b"
keys /
wait_text 'Search Forward' || fail "man: the search prompt"
type_line "EXIT STATUS"
wait_text 'EXIT STATUS' || fail "man: the search did not find EXIT STATUS"
keys q
expect_restored "man with col -b"

# ---- man through PAGER as it is: overstrikes shown in caret form ---------------------
start_shell
type_line "MANPATH=$work/man PAGER=$tavo man tavo; echo STATUS=\$?"
wait_status '<STDIN>' || fail "man as it is: the status row"
wait_text 'N^HNA^HAM^HME^HE' || fail "man as it is: the overstrikes are not shown as carets"
keys q
expect_restored "man as it is"

# ---- The long options and an unknown long word in a terminal --------------------------
start_shell
type_line "$tavo --version; echo STATUS=\$?"
wait_text 'STATUS=0' || fail "--version: the exit status"
screen | grep -qx 'tavo 1.04a' || fail "--version: the version is not shown"
expect_restored "--version"

# The usage text and the lines around it take more than 25 rows.
start_shell 32
type_line "$tavo --help; echo STATUS=\$?"
wait_text 'STATUS=0' || fail "--help: the exit status"
screen | grep -qF 'example : set tavo4tab=c h cpp awk' || fail "--help: the usage text is not shown"
expect_restored "--help"

start_shell
type_line "$tavo --helpme; echo STATUS=\$?"
wait_text 'STATUS=2' || fail "--helpme: an option error's exit status"
screen | grep -qF 'Bad Option :"-"' || fail "--helpme: not refused as an unknown option"
expect_restored "--helpme" 2

finish "tavo works as the pager of git and man"
