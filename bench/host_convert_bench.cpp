// The host's converters into UTF-8 alone: Japanese prose in Shift-JIS,
// EUC-JP and ISO-2022-JP converted in the pieces the stream reads (256 KiB),
// bytes of input per second. The pager's G on a converted file is this plus
// the core's line building (bench/compare shows the whole).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_jis.h"

namespace {

// Text generation stops at the first size at or above this, so the Shift-JIS input fills 16 whole
// pieces and may leave a short one over.
constexpr size_t TEXT_BYTES = size_t{4} << 20;
constexpr size_t PIECE_BYTES = 262144;

// Shift-JIS prose: kanji and hiragana mostly, katakana, punctuation,
// short ASCII words and line ends, and half-width katakana where asked.
std::string shift_jis_prose(bool half_width_kana) {
    // The fixed seed gives the same text on each run, which keeps results comparable.
    unsigned state = 20270103u;
    auto next = [&state](unsigned below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    auto pair = [](std::string& text, unsigned code) {
        text += static_cast<char>(code >> 8);
        text += static_cast<char>(code & 0xFF);
    };
    std::string text;
    size_t line = 0;
    while (text.size() < TEXT_BYTES) {
        const unsigned kind = next(100);
        if (kind < 40) {
            // Byte 7Fh is not a valid trail, so values from there up move on by one: a draw of 3Eh
            // gives 7Eh, 3Fh gives 80h and the highest, BBh, gives FCh.
            unsigned trail = 0x40 + next(0xBC);
            if (trail >= 0x7F) ++trail;  // 40h-7Eh, 80h-FCh
            pair(text, (0x89 + next(0x0F)) << 8 | trail);
        } else if (kind < 75) {
            pair(text, 0x829F + next(0x52));
        } else if (kind < 83) {
            // The highest trail here is 7Dh, so the gap at 7Fh needs no step over it.
            pair(text, 0x8340 + next(0x3E));
        } else if (kind < 88) {
            pair(text, next(2) == 0 ? 0x8141 : 0x8142);
        } else if (kind < 94 || !half_width_kana) {
            text += ' ';
            for (unsigned letters = 2 + next(5); letters > 0; --letters) {
                text += static_cast<char>('a' + next(26));
            }
            text += ' ';
        } else {
            text += static_cast<char>(0xB1 + next(0x2D));
        }
        // Checked only between whole characters or words, so a line end never separates a lead
        // byte from its trail.
        if (text.size() - line > 70) {
            text += '\n';
            line = text.size();
        }
    }
    return text;
}

std::string converted_by_library(const std::string& text, const char* to) {
    iconv_t converter = iconv_open(to, "CP932");
    std::string in = text;
    // ISO-2022-JP grows most where one-byte and two-byte characters alternate: 3 bytes become 9
    // with an escape sequence of 3 before each. The 16 spare bytes hold the closing sequence.
    std::string out(in.size() * 3 + 16, '\0');
    char* in_next = in.data();
    size_t in_left = in.size();
    char* out_next = out.data();
    size_t out_left = out.size();
    iconv(converter, &in_next, &in_left, &out_next, &out_left);
    // A call without input writes what returns the output to its initial state, such as the escape
    // back to ASCII after a final kanji.
    iconv(converter, nullptr, nullptr, &out_next, &out_left);
    iconv_close(converter);
    out.resize(out.size() - out_left);
    return out;
}

void convert_all(benchmark::State& state, const std::string& text, input_verdict encoding) {
    std::unique_ptr<input_converter> converter =
        converter_for(encoding, display_charset::japanese);
    // Room for one piece's output only: each call writes from the start again, since just the
    // count is kept.
    std::vector<uint8_t> out(CONVERT_GROWTH * PIECE_BYTES + UTF8_CONVERT_SLACK);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        converter->reset();
        size_t written = 0;
        for (size_t at = 0; at < text.size(); at += PIECE_BYTES) {
            // Pieces are cut at fixed offsets, so a two-byte character or an escape sequence may
            // be split between two calls.
            const size_t piece = std::min(PIECE_BYTES, text.size() - at);
            written += converter->convert(bytes + at, piece, out.data());
        }
        written += converter->finish(out.data());
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts bytes in the source encoding, not the UTF-8 written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_convert_shift_jis(benchmark::State& state) {
    static const std::string text = shift_jis_prose(true);
    convert_all(state, text, input_verdict::shift_jis);
}
BENCHMARK(BM_convert_shift_jis);

void BM_convert_eucjp(benchmark::State& state) {
    static const std::string text = converted_by_library(shift_jis_prose(true), "EUC-JP");
    convert_all(state, text, input_verdict::eucjp);
}
BENCHMARK(BM_convert_eucjp);

void BM_convert_iso2022jp(benchmark::State& state) {
    // ISO-2022-JP has no half-width katakana, and iconv would stop at the first one, so the prose
    // is made without them.
    static const std::string text = converted_by_library(shift_jis_prose(false), "ISO-2022-JP");
    convert_all(state, text, input_verdict::iso2022jp);
}
BENCHMARK(BM_convert_iso2022jp);

}  // namespace

BENCHMARK_MAIN();
