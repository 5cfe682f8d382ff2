# What the end-to-end scripts share, sourced by each: the count of failed
# checks, the tools a script needs, and its last word.

failures=0

# More to show with a failure (the screen, say); a script may define it.
failure_details() { :; }

# Counts a failed check and says which; the script goes on with the next.
fail() {
    echo "FAIL: $*"
    failure_details
    failures=$((failures + 1))
}

# Ends the script at once unless every tool named is installed.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL: $tool is not installed (./test installs it)"
            exit 1
        fi
    done
}

# Ends the script: status 1 with the count of failed checks, else the message.
finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1"
}
