// The help screen's two key lists. The program's texts are Shift-JIS (code
// page 932), so each line is written as escaped bytes with its Unicode in the
// comment above it. Every byte is one screen cell (a double-byte character
// takes two), and the byte counts are checked against the widths the lists
// were laid out for.
#include <cstdint>
#include <array>  // std::size, without <iterator>'s C library

#include "start/help.h"

extern constexpr const char* const help_lines_long[HELP_LONG_COUNT] = {
    // ------ Roll-Up/Down Pager "TAVO.ExE" Version 1.04a------
    "------ Roll-Up/Down Pager \"TAVO.ExE\" Version 1.04a------",
    // ^X ^N j ENTER CONVERSION(変換)   : Forward  1 line.  (一行先へ)
    "^X ^N j ENTER CONVERSION(\x95\xCF\x8A\xB7)   : Forward  1 line.  "
    "(\x88\xEA\x8Ds\x90\xE6\x82\xD6)",
    // ^E ^P k BS NO-CONVERSION(無変換) : Backward 1 line.  (一行前へ)
    "^E ^P k BS NO-CONVERSION(\x96\xB3\x95\xCF\x8A\xB7) : Backward 1 line.  "
    "(\x88\xEA\x8Ds\x91O\x82\xD6)",
    // ^C f ^F ^V SPACE PGDN  : Forward  1 screen.          (次の画面へ)
    "^C f ^F ^V SPACE PGDN  : Forward  1 screen.          "
    "(\x8E\x9F\x82\xCC\x89\xE6\x96\xCA\x82\xD6)",
    // ^R b ^B ^Z       PGUP  : Backward 1 screen.          (前の画面へ)
    "^R b ^B ^Z       PGUP  : Backward 1 screen.          (\x91O\x82\xCC\x89\xE6\x96\xCA\x82\xD6)",
    // q ESC  ALT+F4          : Quit.                       (終了)
    "q ESC  ALT+F4          : Quit.                       (\x8FI\x97\xB9)",
    // h H F1 : Display this help.                          (ヘルプ)
    "h H F1 : Display this help.                          (\x83w\x83\x8B\x83v)",
    // < HOME : Go to first line.                           (ファイルの先頭へ)
    "< HOME : Go to first line.                           "
    "(\x83t\x83@\x83\x43\x83\x8B\x82\xCC\x90\xE6\x93\xAA\x82\xD6)",
    // > END  : Go to last line.                            (ファイルの末尾へ)
    "> END  : Go to last line.                            "
    "(\x83t\x83@\x83\x43\x83\x8B\x82\xCC\x96\x96\x94\xF6\x82\xD6)",
    // /      : Search Forward first.                       (前方検索)
    "/      : Search Forward first.                       (\x91O\x95\xFB\x8C\x9F\x8D\xF5)",
    // ?      : Search Backward first.                      (後方検索)
    "?      : Search Backward first.                      (\x8C\xE3\x95\xFB\x8C\x9F\x8D\xF5)",
    // n      : Repeat previous search.                     (次検索)
    "n      : Repeat previous search.                     (\x8E\x9F\x8C\x9F\x8D\xF5)",
    // N      :   (in reverse direction)                    (反対方向へ次検索)
    "N      :   (in reverse direction)                    "
    "(\x94\xBD\x91\xCE\x95\xFB\x8C\xFC\x82\xD6\x8E\x9F\x8C\x9F\x8D\xF5)",
    // E      : Examine a new file.                         (別のファイルを見る)
    "E      : Examine a new file.                         "
    "(\x95\xCA\x82\xCC\x83t\x83@\x83\x43\x83\x8B\x82\xF0\x8C\xA9\x82\xE9)",
    // !      : DOS-command.                                (DOSコマンド)
    "!      : DOS-command.                                (DOS\x83R\x83}\x83\x93\x83h)",
    // TAB    : change tab size (4 <-> 8).                  (TAB幅変更)
    "TAB    : change tab size (4 <-> 8).                  (TAB\x95\x9D\x95\xCF\x8DX)",
    // w      : change width (80 <-> Max).                  (画面横幅変更)
    "w      : change width (80 <-> Max).                  "
    "(\x89\xE6\x96\xCA\x89\xA1\x95\x9D\x95\xCF\x8DX)",
    // v      : Edit the current file with %TAVOEDIT%.      (ｴﾃﾞｨﾀｰ起動)
    "v      : Edit the current file with %TAVOEDIT%.      (\xB4\xC3\xDE\xA8\xC0\xB0\x8BN\x93\xAE)",
    // m      : Mark the current position                   (現在の位置をマーク)
    "m      : Mark the current position                   "
    "(\x8C\xBB\x8D\xDD\x82\xCC\x88\xCA\x92u\x82\xF0\x83}\x81[\x83N)",
    // '      : Go to the marked position                   (マークした位置に跳ぶ)
    "'      : Go to the marked position                   "
    "(\x83}\x81[\x83N\x82\xB5\x82\xBD\x88\xCA\x92u\x82\xC9\x92\xB5\x82\xD4)",
    // #      : Go to the position pointed with line number (指定した行に跳ぶ)
    "#      : Go to the position pointed with line number "
    "(\x8Ew\x92\xE8\x82\xB5\x82\xBD\x8Ds\x82\xC9\x92\xB5\x82\xD4)",
    // ^L     : Redraw the screen.                          (画面の再表示)
    "^L     : Redraw the screen.                          "
    "(\x89\xE6\x96\xCA\x82\xCC\x8D\xC4\x95\x5C\x8E\xA6)",
    // F      : Follow the end of a growing file.           (末尾を追い続ける)
    "F      : Follow the end of a growing file.           "
    "(\x96\x96\x94\xF6\x82\xF0\x92\xC7\x82\xA2\x91\xB1\x82\xAF\x82\xE9)",
};

extern constexpr const char* const help_lines_short[HELP_SHORT_COUNT] = {
    // ^X ^N j ENTER DOWN 変換 :次の一行
    "^X ^N j ENTER DOWN \x95\xCF\x8A\xB7 :\x8E\x9F\x82\xCC\x88\xEA\x8Ds",
    // ^E ^P k BS UP 無変換    :前の一行
    "^E ^P k BS UP \x96\xB3\x95\xCF\x8A\xB7    :\x91O\x82\xCC\x88\xEA\x8Ds",
    // ^C f ^F ^V SPACE PGDN   :次の画面
    "^C f ^F ^V SPACE PGDN   :\x8E\x9F\x82\xCC\x89\xE6\x96\xCA",
    // ^R b ^B ^Z       PGUP   :前の画面
    "^R b ^B ^Z       PGUP   :\x91O\x82\xCC\x89\xE6\x96\xCA",
    // q ESC ALT+F4            :終了
    "q ESC ALT+F4            :\x8FI\x97\xB9",
    // h H F1                  :ヘルプ
    "h H F1                  :\x83w\x83\x8B\x83v",
    // < HOME                  :先頭へ
    "< HOME                  :\x90\xE6\x93\xAA\x82\xD6",
    // > END                   :末尾へ
    "> END                   :\x96\x96\x94\xF6\x82\xD6",
    // /                       :前方検索
    "/                       :\x91O\x95\xFB\x8C\x9F\x8D\xF5",
    // ?                       :後方検索
    "?                       :\x8C\xE3\x95\xFB\x8C\x9F\x8D\xF5",
    // n                       :次検索
    "n                       :\x8E\x9F\x8C\x9F\x8D\xF5",
    // N                       :反対方向検索
    "N                       :\x94\xBD\x91\xCE\x95\xFB\x8C\xFC\x8C\x9F\x8D\xF5",
    // E                       :別のファイル
    "E                       :\x95\xCA\x82\xCC\x83t\x83@\x83\x43\x83\x8B",
    // v                       :ｴﾃﾞｨﾀ起動
    "v                       :\xB4\xC3\xDE\xA8\xC0\x8BN\x93\xAE",
    // ^L                      :再表示
    "^L                      :\x8D\xC4\x95\x5C\x8E\xA6",
    // F                       :末尾を追う
    "F                       :\x96\x96\x94\xF6\x82\xF0\x92\xC7\x82\xA4",
};

namespace {

// The width in cells of each line, as the lists were laid out.
constexpr uint8_t LONG_LINE_BYTES[HELP_LONG_COUNT] = {56, 63, 63, 65, 65, 59, 61, 71, 71, 63, 63,
                                                      61, 71, 73, 66, 64, 67, 65, 73, 75, 71, 67, 71};
constexpr uint8_t SHORT_LINE_BYTES[HELP_SHORT_COUNT] = {33, 33, 33, 33, 29, 31, 31,
                                                        31, 33, 33, 31, 37, 37, 34, 31, 35};

constexpr uint16_t text_bytes(const char* text) {
    uint16_t count = 0;
    while (text[count] != 0) ++count;
    return count;
}

template <uint16_t count>
constexpr bool widths_match(const char* const (&lines)[count], const uint8_t (&widths)[count]) {
    for (uint16_t i = 0; i < count; ++i) {
        if (text_bytes(lines[i]) != widths[i]) return false;
    }
    return true;
}

static_assert(std::size(help_lines_long) == 23);
static_assert(std::size(help_lines_short) == 16);
static_assert(widths_match(help_lines_long, LONG_LINE_BYTES));
static_assert(widths_match(help_lines_short, SHORT_LINE_BYTES));

}  // namespace
