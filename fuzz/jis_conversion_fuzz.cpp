// The host's EUC-JP and ISO-2022-JP converters: random bytes as file text.
//
// Each converter must give in the input's pieces exactly what it gives in
// one piece, write only into the room it is given, and give code page text:
// in Japanese mode no lead byte without its trail. EUC-JP keeps the text's
// control codes where they were. And columns stay: where the C library's
// converter reads the whole text as the encoding (JIS X 0208, half-width
// katakana and ASCII, each line ending in ASCII for ISO-2022-JP), Japanese
// mode gives two cells for each JIS X 0208 character and one for the rest,
// the escape sequences taking none.
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "converter_pieces.h"
#include "fuzz_input.h"
#include "platform/host/host_jis.h"

namespace {

struct jis_run {
    display_charset charset;
    input_verdict encoding;             // eucjp or iso2022jp
    std::vector<unsigned> piece_sizes;  // taken in turn, over and over, to cut the text
    std::string text;
};

constexpr unsigned JIS_FLAG_JAPANESE = 0x01;
constexpr unsigned JIS_FLAG_ISO2022JP = 0x02;
constexpr unsigned JIS_MOST_PIECE_SIZES = 8;

// Flags, a count of piece sizes, the sizes, the text.
jis_run read_jis_run(fuzz_reader& input) {
    const unsigned flags = input.byte();
    jis_run run{};
    run.charset = (flags & JIS_FLAG_JAPANESE) ? display_charset::japanese : display_charset::us;
    run.encoding = (flags & JIS_FLAG_ISO2022JP) ? input_verdict::iso2022jp : input_verdict::eucjp;
    const unsigned count = input.byte() % (JIS_MOST_PIECE_SIZES + 1);
    for (unsigned i = 0; i < count; ++i) run.piece_sizes.push_back(input.byte());
    run.text = input.rest();
    return run;
}

std::string convert(const jis_run& run, const std::vector<std::string>& pieces,
                    const std::string& detail) {
    std::unique_ptr<input_converter> converter = converter_for(run.encoding, run.charset);
    if (!converter) fuzz_failure("no converter for the encoding", detail);
    return convert_pieces(*converter, pieces, detail);
}

// The text as UTF-8 by the C library's converter; false unless it reads all of it.
bool library_reading(const jis_run& run, std::string* utf8) {
    const char* from = run.encoding == input_verdict::iso2022jp ? "ISO-2022-JP" : "EUC-JP";
    iconv_t converter = iconv_open("UTF-8", from);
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

// True when the text holds only what the column rule speaks of: no JIS X
// 0212 (EUC-JP's 8Fh, ISO-2022-JP's ESC $ ( D); for ISO-2022-JP neither
// ESC ( I nor ESC ( J, whose katakana and Roman set (a yen sign for the
// backslash) the host reads otherwise than the C library, and every line
// end met with ASCII designated, as the host starts each line in ASCII.
bool within_the_column_rule(const jis_run& run) {
    const std::string& t = run.text;
    if (run.encoding == input_verdict::eucjp) return t.find('\x8f') == std::string::npos;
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

// Cells of the text the library read: one for ASCII and half-width
// katakana, two for any other character.
size_t expected_cells(const std::string& utf8) {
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

std::string describe(const jis_run& run) {
    std::string text = run.encoding == input_verdict::iso2022jp ? "ISO-2022-JP" : "EUC-JP";
    text +=
        run.charset == display_charset::japanese ? ", Japanese mode, pieces" : ", US mode, pieces";
    for (const unsigned size : run.piece_sizes) text += " " + std::to_string(size);
    return text + "\n  text: " + fuzz_shown(run.text);
}

void run_conversion(const jis_run& run) {
    const std::string detail = describe(run);
    const std::string whole = convert(run, {run.text}, detail);
    if (convert(run, cut_text(run.text, run.piece_sizes), detail) != whole)
        fuzz_failure("the pieces do not give what the whole gives", detail);
    if (!is_code_page_text(run.charset, whole))
        fuzz_failure("the converter gives bytes that are no code page text", detail);
    if (run.encoding == input_verdict::eucjp && control_codes(whole) != control_codes(run.text))
        fuzz_failure("a character or a broken part becomes a control code", detail);
    std::string utf8;
    if (run.charset != display_charset::japanese || !within_the_column_rule(run) ||
        !library_reading(run, &utf8))
        return;
    if (whole.size() != expected_cells(utf8))
        fuzz_failure("the columns of the text do not stay where they were", detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader input(data, size);
    run_conversion(read_jis_run(input));
    return 0;
}
