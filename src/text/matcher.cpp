// The matcher: whether a pattern matches at a stored line, running on into
// the lines stored after it when the pattern asks for more.
#include "text/matcher.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/code_page.h"
#include "text/page_pool.h"

namespace {

// ---- The matcher -------------------------------------------------------------
//
// Three routines work together: match_scan looks for where a match starts
// within one stored line, match_here matches anchored at one place and may run
// on into the following stored lines, and match_advance steps into the next
// stored line at a line's end.
//
// A star hands the rest of the pattern to match_scan, so a pattern with many
// stars could try the same place again and again. The scan from a star at a
// given place always gives the same answer, and a failed one also fails from
// every later place of the same stored line (it would try only a part of the
// same places), so each star remembers the earliest place in a line where its
// scan failed. That keeps the time polynomial in the lengths of the line and
// the pattern.

// A place in the text: a byte of a stored line whose page is mapped.
struct match_cursor {
    const uint8_t* text;   // the byte looked at
    const uint8_t* start;  // the first byte of its line's text
    const uint8_t* end;    // its line's terminating zero byte
    text_pos line;         // the line that holds it
    uint16_t line_index;   // lines followed since the line the match began in
};

// The earliest place where the scan from a star failed.
struct star_failure {
    uint32_t generation;  // valid only while equal to the match's generation
    uint16_t line_index;  // the line
    uint16_t offset;      // the byte offset in it
};

struct match_context {
    const uint8_t* pattern;                // the whole pattern, for numbering its stars
    uint32_t generation;                   // one per match_line call
    uint32_t advances;                     // lines followed so far: a try that moved must map back
    star_failure failures[PATTERN_BYTES];  // by the offset of the byte after the star
};
match_context context;

bool is_line_end(uint8_t c) {
    return c == CODE_LF || c == CODE_CRLF;
}

void enter_line(match_cursor& at, text_pos line) {
    ems_map(line.page);
    at.line = line;
    at.start = at.text = line_text(line);
    at.end = at.start + line_length(line);
}

// At the end of a stored line (its terminator or the continuation mark),
// steps to the start of the next stored line. False when there is none.
bool match_advance(match_cursor& at) {
    if (at.text[0] != 0 && at.text[0] != CODE_CONTINUED) return true;
    text_pos next = line_next(at.line);
    if (pos_is_none(next)) return false;
    enter_line(at, next);
    at.line_index++;
    context.advances++;
    return true;
}

// The cursor is passed by reference: built field by field in the caller and
// read whole by value, it would cost a stalled load at every call.
bool match_scan(const match_cursor& from, const uint8_t* pattern);

// The scan after a star, with the record of where it failed before.
bool match_scan_after_star(const match_cursor& at, const uint8_t* pattern) {
    auto index = static_cast<size_t>(pattern - context.pattern);
    auto offset = static_cast<uint16_t>(at.text - at.start);
    if (index >= std::size(context.failures)) return match_scan(at, pattern);
    star_failure& failure = context.failures[index];
    bool known = failure.generation == context.generation && failure.line_index == at.line_index;
    if (known && offset >= failure.offset) return false;
    if (match_scan(at, pattern)) return true;
    if (!known || offset < failure.offset) {
        failure = star_failure{context.generation, at.line_index, offset};
    }
    return false;
}

// True when nothing but stars is left of the pattern: they match here,
// whatever follows, also at the end of the last stored line.
bool only_stars(const uint8_t* pattern) {
    while (pattern[0] == '*') pattern++;
    return pattern[0] == 0;
}

// The anchored match of pattern at the cursor.
bool match_here(const match_cursor& from, const uint8_t* pattern) {
    match_cursor at = from;
    for (;;) {
        if (only_stars(pattern)) return true;
        if (!match_advance(at)) return false;
        uint8_t c = at.text[0];
        if (pattern[0] == '\\') {
            if (pattern[1] == 'n') {
                if (!is_line_end(c)) return false;
                at.text++;
                pattern += 2;
                continue;
            }
            if (pattern[1] == 0) return false;
            pattern++;
            if (c != pattern[0]) return false;
        } else if (pattern[0] == '*') {
            return match_scan_after_star(at, pattern + 1);
        } else if (pattern[0] != '?' && c != pattern[0]) {
            return false;
        }
        // The rest of a character of more bytes: `?` takes it whole, and a
        // literal character must go on byte for byte.
        if (is_lead_byte(c)) [[unlikely]] {
            for (auto rest = static_cast<uint16_t>(character_bytes(at.text) - 1); rest > 0;
                 rest--) {
                at.text++;
                if (pattern[0] != '?') {
                    pattern++;
                    if (pattern[0] != at.text[0]) return false;
                }
            }
        }
        at.text++;
        pattern++;
    }
}

// Tries the anchored match at `offset` in the cursor's line. A failed try
// that went on into later lines makes the cursor's line current again.
bool try_at(match_cursor& at, uint16_t offset, const uint8_t* pattern) {
    uint32_t advances = context.advances;
    match_cursor here{at.start + offset, at.start, at.end, at.line, at.line_index};
    if (match_here(here, pattern)) return true;
    if (context.advances != advances) enter_line(at, at.line);
    return false;
}

// The byte looked for where a match may begin: a byte of the pattern's
// first character, `back` bytes after the character's first. On UTF-8 the
// last byte of a character of more than one: its first byte (E3h, say)
// begins most characters of a script, its last byte few.
struct sought_byte {
    uint8_t byte;
    uint16_t back;
};

[[gnu::always_inline]] inline sought_byte byte_to_seek(const uint8_t* character) {
    if (text_is_utf8() && is_lead_byte(character[0])) {
        const uint16_t bytes = character_bytes(character);
        return sought_byte{character[bytes - 1], static_cast<uint16_t>(bytes - 1)};
    }
    return sought_byte{character[0], 0};
}

// Tries every place from the cursor to the end of its line where the
// pattern's first character may begin, its sought byte found with memchr;
// places inside a character are passed over. Each byte between two places
// is looked at at most once more, by begins_character. `utf8`: the code
// page in force is UTF-8; on the DOS code page the byte sought is the first.
template <bool utf8>
[[gnu::always_inline]] inline bool scan_for_byte(const match_cursor& cursor, const uint8_t* pattern,
                                                 sought_byte sought) {
    if constexpr (!utf8) sought.back = 0;
    match_cursor at = cursor;
    const auto first = static_cast<uint16_t>(at.text - at.start);
    auto from = static_cast<uint16_t>(first + sought.back);
    auto end = static_cast<uint16_t>(at.end - at.start);
    uint16_t known = first;
    while (from < end) {
        const void* hit = std::memchr(at.start + from, sought.byte, static_cast<size_t>(end - from));
        if (hit == nullptr) return false;
        auto offset = static_cast<uint16_t>(static_cast<const uint8_t*>(hit) - at.start -
                                            sought.back);
        if (begins_character(at.start, known, offset)) {
            if (try_at(at, offset, pattern)) return true;
            known = offset;
        } else if (!utf8) {
            // On the DOS code page a byte that begins no character is a
            // trail byte, and the one after it begins one. On UTF-8 it may
            // lie anywhere in a character: the last place known stays.
            known = static_cast<uint16_t>(offset + 1);
        }
        from = static_cast<uint16_t>(offset + sought.back + 1);
    }
    return false;
}

// Tries every place from the cursor to the end of its line that holds a
// line-end code, stepping over characters.
bool scan_for_line_end(const match_cursor& from, const uint8_t* pattern) {
    match_cursor at = from;
    for (auto offset = static_cast<uint16_t>(at.text - at.start); at.start[offset] != 0;
         offset = static_cast<uint16_t>(offset + character_bytes(at.start + offset))) {
        if (is_line_end(at.start[offset]) && try_at(at, offset, pattern)) return true;
    }
    return false;
}

// The unanchored scan: a match of pattern starting anywhere from the cursor
// to the end of its stored line, tried only where the first byte can match.
bool match_scan(const match_cursor& from, const uint8_t* pattern) {
    match_cursor at = from;
    for (;;) {
        while (pattern[0] == '*') pattern++;
        if (pattern[0] == 0) return true;
        if (pattern[0] != '?') break;
        if (at.text[0] == 0) return false;
        at.text += character_bytes(at.text);
        pattern++;
    }
    if (pattern[0] == '\\' && pattern[1] == 'n') return scan_for_line_end(at, pattern);
    const bool escaped = pattern[0] == '\\';
    if (escaped && pattern[1] == 0) return false;
    if (text_is_utf8()) [[unlikely]] {
        return scan_for_byte<true>(at, pattern,
                                   escaped ? sought_byte{pattern[1], 0} : byte_to_seek(pattern));
    }
    return scan_for_byte<false>(at, pattern, sought_byte{pattern[escaped ? 1 : 0], 0});
}

void next_generation() {
    if (++context.generation == 0) {
        for (star_failure& failure : context.failures) failure = star_failure{};
        context.generation = 1;
    }
}

}  // namespace

namespace {

// A byte that every match of pattern holds in the line where it begins,
// the sought byte of its first character (byte_to_seek), or -1 when there
// is none (a pattern that begins with a question mark or a line end, or one
// of nothing but stars).
int match_first_byte(const char* pattern) {
    const auto* p = reinterpret_cast<const uint8_t*>(pattern);
    while (p[0] == '*') p++;
    if (p[0] == 0 || p[0] == '?') return -1;
    if (p[0] == '\\') return p[1] == 'n' || p[1] == 0 ? -1 : p[1];
    return byte_to_seek(p).byte;
}

uint16_t end_of(text_pos line) {
    return static_cast<uint16_t>(line.line.offset + line_bytes(line));
}

// The offset of the first byte `first` from offset `from` to the run's end,
// or the run's end.
uint16_t next_hit(const line_run& run, uint16_t from, int first) {
    const auto length = static_cast<uint16_t>(run.end - from);
    const uint8_t* bytes = far_bytes(far_addr{from, run.first.line.segment}, length);
    const void* found = std::memchr(bytes, first, length);
    if (found == nullptr) return run.end;
    return static_cast<uint16_t>(from + (static_cast<const uint8_t*>(found) - bytes));
}

}  // namespace

bool match_in_run(const char* pattern, const line_run& run, text_pos* line, line_number* index) {
    const int first = match_first_byte(pattern);
    text_pos at = run.first;
    line_number at_index = 1;
    uint16_t from = at.line.offset;
    for (;;) {
        if (first >= 0) {
            // A hit in a line's header or its runs only costs a try.
            const uint16_t hit = next_hit(run, from, first);
            if (hit >= run.end) break;
            while (end_of(at) <= hit) {
                at = line_next(at);
                at_index++;
            }
        }
        if (match_line(pattern, at)) {
            *line = at;
            *index = at_index;
            return true;
        }
        if (at_index == run.count) break;
        // The match may have mapped the pages after the run's.
        ems_map(run.first.page);
        from = end_of(at);
        at = line_next(at);
        at_index++;
    }
    *line = run.last;
    *index = run.count;
    return false;
}

bool match_line(const char* pattern, text_pos pos) {
    next_generation();
    context.pattern = reinterpret_cast<const uint8_t*>(pattern);
    match_cursor at{nullptr, nullptr, nullptr, pos, 0};
    enter_line(at, pos);
    return match_scan(at, context.pattern);
}

void matcher_start() {
    context = match_context{};
}
