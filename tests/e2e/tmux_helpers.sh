# Helpers for the end-to-end scripts that drive the built pager in tmux,
# sourced by each: a temporary folder ($work, removed at exit), one tmux
# server for each shell, the screen read back, waits that poll it, and keys
# typed into it. A failed check shows the screen.
#
# Set `session`, the tmux session's name, before sourcing; `wait_seconds`
# is how long a wait lasts unless it is given a limit.

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
require_tools tmux

work=$(mktemp -d)
socket="tavo-$session-$$"
shells=0
wait_seconds=10

tmux_() { tmux -u -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tmux_ kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

screen() { tmux_ capture-pane -p -t "$session" 2>/dev/null; }
failure_details() {
    echo "---- screen ----"
    screen
    echo "----------------"
}
# The text of a screen row, counted from 0.
row() { screen | sed -n "$(($1 + 1))p"; }

# Runs the command every 50 ms until it succeeds or the seconds have passed.
wait_until() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    while ((SECONDS < end)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
screen_matches() { screen | grep -qE -- "$1"; }
row_matches() { row "$1" | grep -qE -- "$2"; }
screen_holds() { screen | grep -qF -- "$1"; }
screen_lacks() { ! screen_holds "$1"; }
status_row_holds() { screen | tail -n 1 | grep -qF -- "$1"; }
# The shell's prompt stands alone on the last row written: the shell reads
# what is typed from then on, rather than the terminal echoing it while the
# program before still ends.
prompt_is_last() { screen | grep -v '^ *$' | tail -n 1 | grep -qE '^\$ ?$'; }

# Waits until the screen matches an extended regular expression.
wait_for() { wait_until "${2:-$wait_seconds}" screen_matches "$1"; }
# Waits until a row matches.
wait_row() { wait_until "${3:-$wait_seconds}" row_matches "$1" "$2"; }
# Waits until the screen holds the text (fixed, not a pattern).
wait_text() { wait_until "${2:-$wait_seconds}" screen_holds "$1"; }
# Waits until the screen no longer holds the text.
wait_gone() { wait_until "${2:-$wait_seconds}" screen_lacks "$1"; }
# Waits until the last row, the status row, holds the text.
wait_status() { wait_until "${2:-$wait_seconds}" status_row_holds "$1"; }
wait_prompt() { wait_until "${1:-$wait_seconds}" prompt_is_last; }

keys() { tmux_ send-keys -t "$session" "$@"; }
type_line() {
    tmux_ send-keys -t "$session" -l "$1"
    tmux_ send-keys -t "$session" Enter
}

# Saves the terminal's settings into $work/stty.before, clears the screen and
# marks it, after the command given first if any. Returns once the mark has
# been printed at the start of a row (the typed command line holds it too)
# and the shell's prompt is back, so that the next line typed is the shell's.
mark_screen() {
    type_line "${1:+$1; }stty -g > $work/stty.before; clear; echo BEFORE-THE-PAGER"
    { wait_for '^BEFORE-THE-PAGER' && wait_prompt; } || fail "the shell did not echo"
}

# A fresh tmux server whose window (80x25 unless the rows are given) runs the
# command, a shell. Each shell has a server of its own, so that one ending
# cannot race the next.
new_shell() {
    tmux_ kill-server 2>/dev/null
    shells=$((shells + 1))
    socket="tavo-$session-$$-$shells"
    tmux_ new-session -d -s "$session" -x 80 -y "${2:-25}" "$1"
    wait_prompt || fail "the shell did not start"
}

# The terminal settings are those that the shell saved into
# $work/stty.before before the pager ran.
expect_settings_restored() {
    local what=$1
    type_line "stty -g > $work/stty.after; echo STTY-SAVED"
    wait_for '^STTY-SAVED' || fail "$what: the shell does not answer"
    sleep 0.2
    cmp -s "$work/stty.before" "$work/stty.after" ||
        fail "$what: the terminal settings are not restored"
}
