// The host's converters into UTF-8 (EUC-JP, ISO-2022-JP, Shift-JIS and the
// mode's DOS code page), and the judgement of an input: random bytes as
// file text.
//
// Each converter must give in the input's pieces exactly what it gives in
// one piece, write only into the room it is given, and give whole, valid
// UTF-8. All but ISO-2022-JP, whose escapes are its designations, keep the
// text's control codes where they were. And the cells stay DOS/V's: where
// the C library's converter reads the whole text as the encoding (for
// ISO-2022-JP JIS X 0208, half-width katakana and ASCII, each line ending
// in ASCII), the text gives two cells for each character beyond ASCII but
// half-width katakana, and one for the rest, in both readings. The
// judgement of the text must come to a verdict, whatever the bytes.
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "converter_pieces.h"
#include "fuzz_input.h"
#include "input_conversion_format.h"
#include "platform/host/host_jis.h"

namespace {

std::string convert(const conversion_run& run, const std::vector<std::string>& pieces,
                    const std::string& detail) {
    std::unique_ptr<input_converter> converter = converter_for(run.encoding, run.charset);
    if (!converter) fuzz_failure("no converter for the encoding", detail);
    return convert_pieces(*converter, pieces, detail);
}

// The C library's name of the encoding read.
const char* library_encoding(const conversion_run& run) {
    switch (run.encoding) {
        case input_verdict::eucjp:
            return "EUC-JP";
        case input_verdict::iso2022jp:
            return "ISO-2022-JP";
        case input_verdict::shift_jis:
            return "CP932";
        default:
            return run.charset == display_charset::japanese ? "CP932" : "CP437";
    }
}

// The text as UTF-8 by the C library's converter; false unless it reads all of it.
bool library_reading(const conversion_run& run, std::string* utf8) {
    iconv_t converter = iconv_open("UTF-8", library_encoding(run));
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = run.text;
    std::string out(in.size() * 4 + 16, '\0');
    char* in_next = in.data();
    size_t in_left = in.size();
    char* out_next = out.data();
    size_t out_left = out.size();
    bool whole =
        iconv(converter, &in_next, &in_left, &out_next, &out_left) != static_cast<size_t>(-1) &&
        iconv(converter, nullptr, nullptr, &out_next, &out_left) != static_cast<size_t>(-1);
    iconv_close(converter);
    out.resize(out.size() - out_left);
    *utf8 = out;
    return whole && in_left == 0;
}

// True when the text holds only what the cell rule speaks of: for
// ISO-2022-JP neither JIS X 0212 nor ESC ( I nor ESC ( J, whose katakana and
// Roman set (a yen sign for the backslash) the host reads otherwise than the
// C library, and every line end met with ASCII designated, as the host
// starts each line in ASCII. Code page 437 keeps one cell a byte, and is
// looked at by the control codes alone.
bool within_the_cell_rule(const conversion_run& run) {
    const std::string& t = run.text;
    if (run.encoding == input_verdict::other && run.charset == display_charset::us) return false;
    if (run.encoding != input_verdict::iso2022jp) return true;
    for (const char* unread : {"\x1b$(", "\x1b(I", "\x1b(J"}) {
        if (t.find(unread) != std::string::npos) return false;
    }
    bool ascii = true;
    for (size_t at = 0; at < t.size(); ++at) {
        if (t[at] == '\n' || t[at] == '\r') {
            if (!ascii) return false;
        } else if (t.compare(at, 3, "\x1b(B") == 0) {
            ascii = true;
        } else if (t.compare(at, 2, "\x1b$") == 0) {
            ascii = false;
        }
    }
    return true;
}

// Cells of UTF-8 text read from a double-byte encoding: one for ASCII and
// half-width katakana, two for any other character.
size_t double_byte_cells(const std::string& utf8) {
    size_t cells = 0;
    for (size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[at]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t code_point = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
        for (size_t i = 1; i < length && at + i < utf8.size(); ++i)
            code_point = code_point << 6 | (static_cast<uint8_t>(utf8[at + i]) & 0x3F);
        cells += code_point < 0x80 || (code_point >= 0xFF61 && code_point <= 0xFF9F) ? 1 : 2;
        at += length;
    }
    return cells;
}

std::string describe(const conversion_run& run) {
    std::string text = library_encoding(run);
    text +=
        run.charset == display_charset::japanese ? ", Japanese mode, pieces" : ", US mode, pieces";
    for (const unsigned size : run.piece_sizes) text += " " + std::to_string(size);
    return text + "\n  text: " + fuzz_shown(run.text);
}

void run_conversion(const conversion_run& run) {
    const std::string detail = describe(run);
    const auto* bytes = reinterpret_cast<const uint8_t*>(run.text.data());
    (void)judge_input(bytes, run.text.size(), judged_part::whole);
    (void)judge_input(bytes, run.text.size(), judged_part::start);
    const std::string whole = convert(run, {run.text}, detail);
    if (convert(run, cut_text(run.text, run.piece_sizes), detail) != whole)
        fuzz_failure("the pieces do not give what the whole gives", detail);
    if (!is_utf8_text(whole)) fuzz_failure("the converter gives bytes that are no UTF-8", detail);
    if (run.encoding != input_verdict::iso2022jp && control_codes(whole) != control_codes(run.text))
        fuzz_failure("a character or a broken part becomes a control code", detail);
    std::string library;
    if (!within_the_cell_rule(run) || !library_reading(run, &library)) return;
    if (double_byte_cells(whole) != double_byte_cells(library))
        fuzz_failure("the cells of the text are not those it had", detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader input(data, size);
    run_conversion(read_conversion_run(input));
    return 0;
}
