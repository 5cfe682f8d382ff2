// The host's UTF-8 handling: random bytes as file text, as names and as code
// page text.
//
// The text is decoded here afresh, by the table of well-formed UTF-8, into
// characters, broken parts (each a maximal start of a sequence) and a
// sequence cut off by the end. From that the converter's output is known:
// each character's code_page_form_of, a kana and a combining voiced mark
// after it as the one precomposed kana, one replacement for each broken part
// and for the cut-off end. The converter must give exactly that, in one piece
// and in the input's pieces, write only into the room it is given, and give
// code page text: in Japanese mode no lead byte without its trail, and no
// control code that the text did not hold. Each character's
// form must keep the promises of the replacements; valid text made only of
// characters the code page has must come back from code_page_to_utf8 as it
// was. judge_utf8 must judge the text (a few bytes of no character among
// many of characters still UTF-8), and the text up to the end of each of
// the first pieces, as the decoding does; name_for_display must show what
// the converter gives or the bytes as they are; code_page_to_utf8 must take
// exactly the code page's characters, and what it gives must convert back to
// the same bytes' text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "converter_pieces.h"
#include "fuzz_input.h"
#include "platform/host/host_charset.h"
#include "platform/host/host_utf8.h"
#include "utf8_conversion_format.h"

namespace {

constexpr uint32_t VOICED_MARK = 0x3099, SEMI_VOICED_MARK = 0x309A;
constexpr uint32_t GETA_MARK = 0x3013;  // 〓, the wide replacement of Japanese mode
const std::string GETA = "\x81\xac";
constexpr size_t PREFIXES_JUDGED = 64;

// ---- Decoding, by the table of well-formed UTF-8 ------------------------------------

enum class unit_kind : uint8_t {
    ascii,      // one byte below 80h
    character,  // a whole multi-byte sequence
    broken,     // a maximal start of a sequence that no byte completes
    cut_off,    // the valid start of a sequence at the end
};
struct text_unit {
    unit_kind kind;
    uint32_t code_point;  // of a character or an ASCII byte
    size_t start;         // the first byte's offset
};

// The length of the sequence a lead byte begins (0 for none) and the range
// of its second byte; later bytes are 80h-BFh.
struct lead_rule {
    int length;
    uint8_t second_low, second_high;
};
lead_rule rule_of(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

std::vector<text_unit> decode(const std::string& text) {
    std::vector<text_unit> units;
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<uint8_t>(text[at]);
        if (lead < 0x80) {
            units.push_back({unit_kind::ascii, lead, at});
            ++at;
            continue;
        }
        const lead_rule rule = rule_of(lead);
        if (rule.length == 0) {
            units.push_back({unit_kind::broken, 0, at});
            ++at;
            continue;
        }
        uint32_t code_point = lead & (0xFFu >> (rule.length + 1));
        int taken = 1;
        unit_kind kind = unit_kind::character;
        for (; taken < rule.length; ++taken) {
            if (at + taken == text.size()) {
                kind = unit_kind::cut_off;
                break;
            }
            const auto byte = static_cast<uint8_t>(text[at + taken]);
            const uint8_t low = taken == 1 ? rule.second_low : 0x80;
            const uint8_t high = taken == 1 ? rule.second_high : 0xBF;
            if (byte < low || byte > high) {
                kind = unit_kind::broken;
                break;
            }
            code_point = code_point << 6 | (byte & 0x3Fu);
        }
        units.push_back({kind, kind == unit_kind::character ? code_point : 0, at});
        at += static_cast<size_t>(taken);
    }
    return units;
}

bool is_mark(uint32_t code_point) {
    return code_point == VOICED_MARK || code_point == SEMI_VOICED_MARK;
}

std::string utf8_of(uint32_t code_point) {
    char bytes[4];
    return std::string(bytes, encode_utf8(code_point, bytes));
}

// ---- The code pages' characters -----------------------------------------------------------

// The characters code_page_to_utf8 gives for some bytes: those the code page has.
class code_page_characters {
  public:
    explicit code_page_characters(display_charset charset) : has_(0x10000) {
        for (uint32_t c = 0; c < 0x80; ++c) has_[c] = true;
        for (unsigned byte = 0x80; byte < 0x100; ++byte) {
            if (charset == display_charset::us) {
                add_utf8(single_cell_glyph(charset, static_cast<uint8_t>(byte)));
            } else if (byte >= 0xA1 && byte <= 0xDF) {
                has_[0xFF61 + (byte - 0xA1)] = true;
            }
        }
        if (charset == display_charset::japanese) {
            for (unsigned lead = 0x80; lead < 0x100; ++lead) {
                if (!is_shift_jis_lead(static_cast<uint8_t>(lead))) continue;
                for (unsigned trail = 0; trail < 0x100; ++trail) {
                    const uint32_t c = shift_jis_pair_code_point(static_cast<uint8_t>(lead),
                                                                 static_cast<uint8_t>(trail));
                    if (c != 0 && c < has_.size()) has_[c] = true;
                }
            }
        }
    }
    bool has(uint32_t code_point) const { return code_point < has_.size() && has_[code_point]; }

  private:
    void add_utf8(const glyph_text& glyph) {
        const std::vector<text_unit> units = decode(std::string(glyph.bytes, glyph.length));
        if (units.size() == 1 && units[0].code_point < has_.size())
            has_[units[0].code_point] = true;
    }
    std::vector<bool> has_;
};

const code_page_characters& characters_of(display_charset charset) {
    static const code_page_characters us(display_charset::us);
    static const code_page_characters japanese(display_charset::japanese);
    return charset == display_charset::japanese ? japanese : us;
}


// ---- The converter ------------------------------------------------------------------------------

const std::string& replacement(display_charset charset) {
    static const std::string question = "?";
    return charset == display_charset::japanese ? GETA : question;
}

std::string form_text(display_charset charset, uint32_t code_point) {
    const code_page_form form = code_page_form_of(charset, code_point);
    return std::string(reinterpret_cast<const char*>(form.bytes), form.length);
}

// What the converter must give for the units.
std::string expected_conversion(display_charset charset, const std::vector<text_unit>& units) {
    std::string out;
    bool after_character = false;  // the unit before is a character
    size_t last_start = 0;         // where its bytes begin
    uint32_t last = 0;             // it, composed with a mark when it was
    for (const text_unit& unit : units) {
        if (unit.kind != unit_kind::character) {
            if (unit.kind == unit_kind::ascii) out += static_cast<char>(unit.code_point);
            if (unit.kind != unit_kind::ascii) out += replacement(charset);
            after_character = false;
            continue;
        }
        uint32_t code_point = unit.code_point;
        size_t start = out.size();
        if (is_mark(code_point) && after_character) {
            const uint32_t composed = compose_kana(last, code_point);
            if (composed != 0) {
                out.resize(last_start);
                start = last_start;
                code_point = composed;
            }
        }
        out += form_text(charset, code_point);
        after_character = true;
        last_start = start;
        last = code_point;
    }
    return out;
}


std::string convert_pieces(display_charset charset, const std::vector<std::string>& pieces,
                           const std::string& detail) {
    utf8_converter converter(charset);
    return convert_pieces(converter, pieces, detail);
}


bool is_valid(const std::vector<text_unit>& units) {
    for (const text_unit& unit : units) {
        if (unit.kind == unit_kind::broken || unit.kind == unit_kind::cut_off) return false;
    }
    return true;
}

void check_output(display_charset charset, const std::string& text,
                  const std::vector<text_unit>& units, const std::string& out,
                  const std::string& detail) {
    if (!is_code_page_text(charset, out))
        fuzz_failure("the converter gives bytes that are no code page text", detail);
    std::string back;
    if (!code_page_to_utf8(charset, out, &back))
        fuzz_failure("code_page_to_utf8 refuses what the converter gives", detail);
    if (control_codes(out) != control_codes(text))
        fuzz_failure("a character or a broken part becomes a control code", detail);
    if (!is_valid(units)) return;
    const code_page_characters& characters = characters_of(charset);
    for (const text_unit& unit : units) {
        if (!characters.has(unit.code_point)) return;
    }
    if (back != text)
        fuzz_failure("the code page's characters do not come back as they were", detail);
}

// ---- One character's form ---------------------------------------------------------------------

void check_form(display_charset charset, uint32_t code_point, const std::string& detail) {
    const std::string form = form_text(charset, code_point);
    const bool wide = is_wide_code_point(code_point);
    // What takes no cell on the screen: a control that a terminal obeys
    // shows as "?", whatever width a terminal gives it.
    const bool zero_width =
        is_zero_width_code_point(code_point) && !is_terminal_control_code_point(code_point);
    const bool has = characters_of(charset).has(code_point);
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
    const std::string what = detail + "\nthe character " + name + " as [" + fuzz_shown(form) + "]";
    if (!is_code_page_text(charset, form)) fuzz_failure("a form that is no code page text", what);
    if (form.empty() && !zero_width) fuzz_failure("a character with a cell becomes nothing", what);
    if (form == "?" && (wide || zero_width || has))
        fuzz_failure("a question mark for a character that is not narrow or that is there", what);
    const bool wide_replacement = charset == display_charset::japanese
                                      ? form == GETA && code_point != GETA_MARK
                                      : form == "??";
    if (wide_replacement && (!wide || has))
        fuzz_failure("a wide replacement for a character that is not wide or that is there", what);
    if (has) {
        std::string back;
        if (!code_page_to_utf8(charset, form, &back) || back != utf8_of(code_point))
            fuzz_failure("a character the code page has does not come back", what);
        return;
    }
    if (zero_width && !form.empty()) fuzz_failure("a character without a cell takes one", what);
    if (wide && !zero_width && form.size() != 2)
        fuzz_failure("a wide character's form is not two cells", what);
    // In US mode a narrow character takes its nearest byte or "?": one cell,
    // never a control code or a byte that would change what a name means.
    const bool one_cell = form.size() == 1 && static_cast<uint8_t>(form[0]) >= 0x20 &&
                          form.find_first_of("/\\*") == std::string::npos;
    if (charset == display_charset::us && !zero_width && (wide ? form != "??" : !one_cell))
        fuzz_failure("a character code page 437 lacks is not shown as wide as it is", what);
}

// ---- The judgement -----------------------------------------------------------------------------

// What the judgement counts: whether a character of more than a byte came,
// the bytes above 7Fh, and those of them that are no part of a character.
struct judged_counts {
    bool multi_byte = false;
    size_t beyond_ascii = 0;
    size_t invalid = 0;
};

// Counts one unit of `length` bytes.
void count_unit(judged_counts& counts, const text_unit& unit, size_t length, judged_part part) {
    if (unit.kind == unit_kind::ascii) return;
    counts.beyond_ascii += length;
    const bool valid = unit.kind == unit_kind::character ||
                       (unit.kind == unit_kind::cut_off &&
                        (part == judged_part::start || counts.multi_byte));
    if (valid) {
        counts.multi_byte = true;
    } else {
        counts.invalid += length;
    }
}

size_t unit_length(const std::vector<text_unit>& units, size_t index, size_t text_length) {
    return (index + 1 < units.size() ? units[index + 1].start : text_length) - units[index].start;
}

// The verdict on the units of a text of text_length bytes, after what
// `counts` holds already.
utf8_verdict verdict_of(judged_counts counts, const std::vector<text_unit>& units,
                        size_t text_length, judged_part part) {
    for (size_t i = 0; i < units.size(); ++i) {
        count_unit(counts, units[i], unit_length(units, i, text_length), part);
    }
    if (counts.invalid * UTF8_BYTES_PER_INVALID > counts.beyond_ascii) return utf8_verdict::not_utf8;
    return counts.multi_byte ? utf8_verdict::utf8 : utf8_verdict::ascii;
}

utf8_verdict expected_verdict(const std::vector<text_unit>& units, size_t text_length,
                              judged_part part) {
    return verdict_of(judged_counts{}, units, text_length, part);
}

utf8_verdict judge(const std::string& bytes, judged_part part) {
    const std::unique_ptr<uint8_t[]> block = own_block(bytes);
    return judge_utf8(block.get(), bytes.size(), part);
}

void check_judgement(const std::string& text, const std::vector<text_unit>& units,
                     const std::vector<std::string>& pieces, const std::string& whole_conversion,
                     const std::string& detail) {
    for (const judged_part part : {judged_part::start, judged_part::whole}) {
        if (judge(text, part) != expected_verdict(units, text.size(), part))
            fuzz_failure("judge_utf8 judges the text unlike its decoding", detail);
    }
    if (expected_verdict(units, text.size(), judged_part::whole) == utf8_verdict::ascii &&
        whole_conversion != text)
        fuzz_failure("text judged ASCII is changed by the converter", detail);
    // The text up to each piece's end. A unit is settled by its bytes and at
    // most the byte after it, so the units before the last one that begins
    // inside stay as they are; that one is decoded again from its start.
    // The first PREFIXES_JUDGED of them: judging every start of a long text
    // cut into bytes would take most of a run.
    const std::unique_ptr<uint8_t[]> block = own_block(text);
    size_t end = 0, last = 0;  // units[last]: the last unit that begins before end
    judged_counts before;      // of the units before it
    for (size_t n = 0; n < pieces.size() && n < PREFIXES_JUDGED; ++n) {
        end += pieces[n].size();
        if (end == 0) continue;
        while (last + 1 < units.size() && units[last + 1].start < end) {
            count_unit(before, units[last], unit_length(units, last, text.size()),
                       judged_part::start);
            ++last;
        }
        const size_t tail = units[last].start;
        const utf8_verdict expected = verdict_of(before, decode(text.substr(tail, end - tail)),
                                                 end - tail, judged_part::start);
        if (judge_utf8(block.get(), end, judged_part::start) != expected)
            fuzz_failure("judge_utf8 judges a piece's start unlike its decoding", detail);
    }
}

// ---- Names and code page text ---------------------------------------------------------------

void check_name(const utf8_run& run, const std::string& whole_conversion,
                const std::vector<text_unit>& units, const std::string& detail) {
    const std::string shown = name_for_display(run.charset, run.code, run.text);
    bool converted = run.code == input_code::utf8 ||
                     (run.code == input_code::automatic &&
                      expected_verdict(units, run.text.size(), judged_part::whole) !=
                          utf8_verdict::not_utf8);
    if (shown != (converted ? whole_conversion : run.text))
        fuzz_failure("name_for_display shows a name unlike its reading", detail);
}

void check_code_page_text(display_charset charset, const std::string& bytes,
                          const std::string& detail) {
    std::string utf8;
    const bool taken = code_page_to_utf8(charset, bytes, &utf8);
    if (taken != is_code_page_text(charset, bytes))
        fuzz_failure("code_page_to_utf8 takes other bytes than the code page's characters", detail);
    if (!taken) return;
    const std::vector<text_unit> units = decode(utf8);
    if (!is_valid(units)) fuzz_failure("code_page_to_utf8 gives no valid UTF-8", detail);
    const code_page_characters& characters = characters_of(charset);
    for (const text_unit& unit : units) {
        if (!characters.has(unit.code_point))
            fuzz_failure("code_page_to_utf8 gives a character the code page lacks", detail);
    }
    // Made of the code page's characters only, it comes back.
    const std::string again = convert_pieces(charset, {utf8}, detail);
    std::string back;
    if (!code_page_to_utf8(charset, again, &back) || back != utf8)
        fuzz_failure("the text of code page bytes does not come back as it was", detail);
}

std::string describe(const utf8_run& run) {
    std::string text = run.charset == display_charset::japanese ? "Japanese" : "US";
    text += run.code == input_code::raw    ? ", raw"
            : run.code == input_code::utf8 ? ", utf8"
                                           : ", automatic";
    text += ", pieces of";
    for (const unsigned size : run.piece_sizes) text += " " + std::to_string(size);
    return text + "\n[" + fuzz_shown(run.text) + "]";
}

void run_conversion(const utf8_run& run) {
    const std::string detail = describe(run);
    const std::vector<text_unit> units = decode(run.text);
    const std::vector<std::string> pieces = cut_text(run.text, run.piece_sizes);

    // Converted first, while the forms of new characters are still unknown.
    const std::string whole = convert_pieces(run.charset, {run.text}, detail);
    const std::string pieced = convert_pieces(run.charset, pieces, detail);
    if (pieced != whole) fuzz_failure("the same bytes in other pieces give other bytes", detail);
    if (whole != expected_conversion(run.charset, units))
        fuzz_failure("the converter gives other bytes than the characters' forms", detail);
    // Reset in the middle of an input (after its first piece, which may end
    // inside a character), the converter starts the next one afresh.
    utf8_converter reused(run.charset);
    if (!pieces.empty()) convert_piece(reused, pieces.front(), detail);
    reused.reset();
    if (convert_pieces(reused, {run.text}, detail) != whole)
        fuzz_failure("a converter reset in an input converts the next one otherwise", detail);
    check_output(run.charset, run.text, units, whole, detail);
    for (const text_unit& unit : units) {
        if (unit.kind == unit_kind::character) check_form(run.charset, unit.code_point, detail);
    }
    check_judgement(run.text, units, pieces, whole, detail);
    check_name(run, whole, units, detail);
    check_code_page_text(run.charset, run.text, detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader input(data, size);
    run_conversion(read_utf8_run(input));
    return 0;
}
