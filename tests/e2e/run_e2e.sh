#!/usr/bin/env bash
# End-to-end runs of the built pager in a real terminal: tmux, with a shell
# in an 80x25 window. Each case types into the shell, waits until the screen
# shows what it must, and checks that the terminal is given back as it was.
#
#   run_e2e.sh PATH-TO-TAVO
set -u

tavo=$1
session=e2e
source "$(dirname "${BASH_SOURCE[0]}")/tmux_helpers.sh"

# A fresh shell, its prompt shown, the terminal's settings saved. The display
# mode is US unless given ("jp"); the terminal speaks UTF-8.
start_shell() {
    local mode=${1:-us}
    new_shell "env -u TAVO -u TAVOEDIT -u VISUAL -u EDITOR -u TAVO4TAB -u TAVOCODE TAVOMODE=$mode LANG=C.UTF-8 PS1='$ ' sh"
    mark_screen
}
# After the pager: the shell's screen and its prompt are back, the settings too.
expect_restored() {
    local what=$1
    wait_for '^BEFORE-THE-PAGER' || fail "$what: the screen before the pager is not back"
    wait_prompt || fail "$what: the shell's prompt is not back"
    expect_settings_restored "$what"
    screen | grep -q '↓' && fail "$what: the pager's screen is still shown"
}

seq 1 1000 | sed 's/^/line /' > "$work/lines.txt"

# ---- A file: moving through it, searching, the help screen, quitting ----------
start_shell
type_line "$tavo $work/lines.txt"
wait_row 24 'lines\.txt +1/ 1000' || fail "file: the status row"
wait_row 0 '^line 1↓' || fail "file: the first line"
keys j
wait_row 0 '^line 2↓' || fail "file: j moves one line down"
keys k
wait_row 0 '^line 1↓' || fail "file: k moves one line up"
keys f
wait_row 0 '^line 25↓' || fail "file: f moves a window down"
wait_row 24 ' 25/ 1000' || fail "file: the status row after f"
keys b
wait_row 0 '^line 1↓' || fail "file: b moves a window up"
# The end of the input is a line of its own, below the last line of the file.
keys G
wait_row 22 '^line 1000↓' || fail "file: G shows the last line"
wait_row 23 '^←' || fail "file: the end of the input"
wait_row 24 '978/ 1000' || fail "file: the status row after G"
keys g
wait_row 0 '^line 1↓' || fail "file: g goes to the first line"
keys Down
wait_row 0 '^line 2↓' || fail "file: a tap of Down moves one line"
sleep 0.3
row 0 | grep -q '^line 2↓' || fail "file: a tap of Down moves only one line"
# The wheel: the pane reports the mouse in SGR's form, and a notch moves
# three lines, never more (it is no held key).
[ "$(tmux_ display -p -t e2e '#{mouse_any_flag}#{mouse_sgr_flag}')" = 11 ] ||
    fail "wheel: the pane does not report the mouse in SGR's form"
tmux_ send-keys -t e2e -l $'\e[<65;10;5M'
wait_row 0 '^line 5↓' || fail "wheel: a notch forward moves three lines"
sleep 0.3
row 0 | grep -q '^line 5↓' || fail "wheel: a notch forward moves only three lines"
tmux_ send-keys -t e2e -l $'\e[<64;10;5M\e[<64;10;5M'
wait_row 0 '^line 1↓' || fail "wheel: two notches back move up to the first line"
tmux_ send-keys -t e2e -l $'\e[<65;10;5M'
wait_row 0 '^line 4↓' || fail "wheel: a notch forward from the first line"
keys k k
wait_row 0 '^line 2↓' || fail "wheel: k after the wheel"
keys /
wait_row 23 'Search Forward' || fail "search: the prompt"
type_line "line 500"
wait_for '^line 500↓' || fail "search: the match is shown"
keys h
wait_row 0 'Roll-Up/Down Pager' || fail "help: the help screen"
keys x
wait_row 0 '^line [0-9]+↓' || fail "help: any key ends the help screen"
keys q
expect_restored "quit"
[ "$(tmux_ display -p -t e2e '#{mouse_any_flag}#{mouse_sgr_flag}')" = 00 ] ||
    fail "quit: the pane still reports the mouse"

# ---- UTF-8 and Shift-JIS in Japanese mode: the text shown, a search typed in UTF-8 ------
for i in $(seq 1 100); do
    if ((i == 70)); then echo "第${i}行 日本語のテキスト 検索語"; else echo "第${i}行 日本語のテキスト"; fi
done > "$work/ja.txt"
iconv -f UTF-8 -t SHIFT_JIS "$work/ja.txt" > "$work/sjis.txt"
for encoding in UTF-8:ja Shift-JIS:sjis; do
    what=${encoding%%:*} name=${encoding##*:}
    start_shell jp
    type_line "$tavo $work/$name.txt"
    wait_row 0 '^第1行 日本語のテキスト' || fail "$what: the first line in Japanese"
    wait_row 24 "$name\.txt +1/ +100" || fail "$what: the status row"
    keys /
    wait_row 23 'Search Forward' || fail "$what: the search prompt"
    tmux_ send-keys -t e2e -l "検索語"
    keys Enter
    wait_for '^第70行 日本語のテキスト 検索語' || fail "$what: a search typed in UTF-8 finds the word"
    keys q
    expect_restored "$what"
done

# ---- A pipe: its title, the end of it, a reload that reads it again --------------
start_shell
type_line "seq 1 3000 | sed 's/^/row /' | $tavo"
wait_row 24 '<STDIN>' || fail "pipe: the title"
wait_row 0 '^row 1↓' || fail "pipe: the first line"
keys G
wait_row 22 '^row 3000↓' || fail "pipe: G shows the last line"
keys Tab
wait_row 0 '^row 1↓' || fail "pipe: TAB reads the pipe again from its start"
keys G
wait_row 22 '^row 3000↓' || fail "pipe: all of it after the reload"
keys q
expect_restored "pipe"

# ---- A shell command: the screen is the shell's while it runs -----------------------
start_shell
type_line "$tavo $work/lines.txt"
wait_row 0 '^line 1↓' || fail "command: the pager did not start"
keys j
keys '!'
wait_row 23 'Dos Command' || fail "command: the prompt"
type_line "echo OUTPUT-OF-THE-COMMAND with a line longer than the keyboard buffer holds"
wait_for '^OUTPUT-OF-THE-COMMAND with a line longer than the keyboard buffer holds' ||
    fail "command: its output on the shell's screen"
wait_for 'Hit any key to return to tavo' || fail "command: the question after it"
screen | grep -q '^BEFORE-THE-PAGER' || fail "command: the shell's screen is not shown"
keys x
wait_row 0 '^line 2↓' || fail "command: the pager's screen is back as it was"
keys q
expect_restored "command"

# ---- The user's editor: VISUAL, else EDITOR, without TAVOEDIT -----------------------------
start_shell
type_line "EDITOR='echo EDITED-BY' $tavo $work/lines.txt; echo STATUS=\$?"
wait_row 0 '^line 1↓' || fail "editor: the pager did not start"
keys v
wait_row 23 "Call Editor As:echo EDITED-BY \\+13 $work/lines\\.txt" ||
    fail "editor: EDITOR with the line in the middle of the window and the name"
keys Enter
wait_for "^EDITED-BY \\+13 $work/lines\\.txt" || fail "editor: the command ran"
wait_for '^STATUS=0' || fail "editor: the pager ended"
start_shell
type_line "$tavo $work/lines.txt"
wait_row 0 '^line 1↓' || fail "no editor: the pager did not start"
keys v
wait_row 24 'TAVOEDIT !' || fail "no editor: the message stays"
keys q
expect_restored "no editor"

# ---- -F: a text of one screen is printed as cat would, the screen never taken -------
start_shell
type_line "seq 1 9 | sed 's/^/short /' | $tavo -F; echo STATUS=\$?"
wait_for '^STATUS=0' || fail "-F: the pager did not end at once"
for n in 1 9; do
    screen | grep -q "^short $n\$" || fail "-F: line $n is not left on the screen"
done
screen | grep -q '^BEFORE-THE-PAGER' || fail "-F: the shell's screen is not kept"
start_shell
type_line "TAVO=-F $tavo $work/lines.txt"
wait_row 24 'lines\.txt +1/' || fail "-F in TAVO: a longer text is shown as always"
keys q
expect_restored "-F with a longer text"

# ---- SIGTERM from outside ---------------------------------------------------------
start_shell
type_line "sh -c 'echo \$\$ > $work/pid; exec $tavo $work/lines.txt'"
wait_row 0 '^line 1↓' || fail "SIGTERM: the pager did not start"
kill -TERM "$(cat "$work/pid")"
expect_restored "SIGTERM"

# ---- Suspended from outside and continued -------------------------------------------
start_shell
type_line "sh -c 'echo \$\$ > $work/pid; exec $tavo $work/lines.txt'"
wait_row 0 '^line 1↓' || fail "suspend: the pager did not start"
keys j
wait_row 0 '^line 2↓' || fail "suspend: j"
kill -TSTP "$(cat "$work/pid")"
wait_for 'Stopped' || fail "suspend: the shell does not see the pager stopped"
screen | grep -q '^BEFORE-THE-PAGER' || fail "suspend: the shell's screen is not back"
type_line "fg"
wait_row 0 '^line 2↓' || fail "suspend: the pager's screen is not back after fg"
keys j
wait_row 0 '^line 3↓' || fail "suspend: keys after fg"
keys q
expect_restored "suspend"

# ---- A resize: the same line stays at the top ---------------------------------------
start_shell
type_line "$tavo $work/lines.txt"
wait_row 0 '^line 1↓' || fail "resize: the pager did not start"
keys j j j
wait_row 0 '^line 4↓' || fail "resize: j j j"
tmux_ resize-window -t e2e -x 60 -y 20
sleep 0.5
wait_row 0 '^line 4↓' || fail "resize: smaller, the top line"
tmux_ resize-window -t e2e -x 100 -y 30
sleep 0.5
wait_row 0 '^line 4↓' || fail "resize: larger, the top line"
keys j
wait_row 0 '^line 5↓' || fail "resize: keys still work"
# The help screen and a prompt follow a resize at once, and the view is laid
# out for the new size when they end.
keys h
wait_row 0 '^------ Roll-Up' || fail "resize: help"
tmux_ resize-window -t e2e -x 80 -y 25
wait_row 0 '^------ Roll-Up' || fail "resize: the help screen stays after a resize"
wait_row 24 'lines.txt' || fail "resize: the status row under the help screen"
keys x
wait_row 0 '^line 5↓' || fail "resize: the view after the help screen"
keys /
wait_row 23 '^Search Forward :' || fail "resize: the search prompt"
tmux_ resize-window -t e2e -x 90 -y 30
wait_row 28 '^Search Forward :' || fail "resize: the prompt on the new last text row"
keys Escape
wait_row 29 'lines.txt' || fail "resize: the status row after the prompt"
wait_row 0 '^line 5↓' || fail "resize: the view after the prompt"
keys q
tmux_ resize-window -t e2e -x 80 -y 25
expect_restored "resize"

# ---- The usage text stays on the screen -------------------------------------------------
start_shell
type_line "$tavo -?; echo EXIT=\$?"
wait_for '^EXIT=0' || fail "usage: the exit code"
screen | grep -q 'TAVO' || fail "usage: the usage text is not visible"

# ---- A missing file: its reason after the screen is given back, exit code 1 ---------
start_shell
type_line "$tavo $work/nosuch.txt; echo EXIT=\$?"
wait_for '^EXIT=1' || fail "missing file: the exit code"
screen | grep -qF "tavo: $work/nosuch.txt: No such file or directory" ||
    fail "missing file: the reason is not shown"
expect_settings_restored "missing file"

# ---- Idle: no measurable CPU ---------------------------------------------------------
start_shell
type_line "sh -c 'echo \$\$ > $work/pid; exec $tavo $work/lines.txt'"
wait_row 0 '^line 1↓' || fail "idle: the pager did not start"
sleep 0.5
pid=$(cat "$work/pid")
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep 2
after=$(ticks)
if ((after - before > 5)); then fail "idle: $((after - before)) ticks of CPU in 2 s"; fi
keys q
expect_restored "idle"

# ---- Output not a terminal: the input is copied unchanged ----------------------------
"$tavo" "$work/lines.txt" | cat > "$work/copy.txt"
cmp -s "$work/lines.txt" "$work/copy.txt" || fail "copy: tavo FILE | cat"
head -c 100000 /dev/urandom > "$work/binary"
"$tavo" < "$work/binary" > "$work/binary.copy"
cmp -s "$work/binary" "$work/binary.copy" || fail "copy: binary standard input"
"$tavo" -T4 "$work/lines.txt" > /dev/null || fail "copy: exit code"
# What cannot be copied, and an option error, end as in a terminal: the
# message on standard error, its exit status, nothing on standard output.
mkdir -p "$work/directory"
copy_error_cases=(
    "1|tavo: $work/directory: Is a directory|$work/directory"
    "1|tavo: $work/missing: No such file or directory|$work/missing"
    "2|Bad Option :\"Z\"|-Z $work/lines.txt"
)
for copy_case in "${copy_error_cases[@]}"; do
    IFS='|' read -r status message words <<< "$copy_case"
    # shellcheck disable=SC2086 # the words are split as on a command line
    "$tavo" $words 2> "$work/copy.err" | cat > "$work/copy.out"
    got=${PIPESTATUS[0]}
    [ "$got" = "$status" ] || fail "copy: tavo $words | cat ends with $got, not $status"
    grep -qxF "$message" "$work/copy.err" || fail "copy: tavo $words | cat: '$message' is not on standard error"
    [ -s "$work/copy.out" ] && fail "copy: tavo $words | cat writes to standard output"
done

# ---- Output not a terminal, yet the command line asks for a text ----------------------
[ "$("$tavo" --version | cat)" = "tavo 1.04a" ] || fail "text: tavo --version | cat"
for option in --help -H -J "-?"; do
    "$tavo" "$option" 2>&1 < /dev/null | cat > "$work/usage.txt"
    grep -q 'TAVO' "$work/usage.txt" || fail "text: tavo $option | cat prints no usage text"
    grep -q $'\x1b' "$work/usage.txt" && fail "text: tavo $option | cat writes escape sequences"
done
# In a terminal, with standard output a pipe: the terminal is left alone.
start_shell
type_line "$tavo --help 2>&1 < /dev/null | cat > $work/usage.txt; $tavo --version | cat; echo TEXT-DONE"
wait_for '^TEXT-DONE' || fail "text: the shell does not come back"
screen | grep -q '^tavo 1\.04a' || fail "text: the version in the terminal"
grep -q $'\x1b' "$work/usage.txt" && fail "text: escape sequences in the usage text"
expect_restored "text"

finish "all end-to-end checks passed"
