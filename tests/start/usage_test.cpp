// The usage text: its two versions, chosen when it is printed, and the
// options that print it.
#include "start/usage.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness/code_page_932.h"
#include "platform/dos.h"
#include "screen/video_setup.h"
#include "start/options.h"
#include "start/options_fixture.h"
#include "text/file_record.h"

namespace {

struct usage_line {
    const char* text;  // in Unicode (UTF-8), half-width katakana kept half-width
    size_t bytes;      // its length in the program's code page
};

// The Japanese banner: a full-width logo beside the title.
const char* const japanese_banner[] = {
    "＋－－＋",
    "｜ＴＡ｜  TAVO  テキスト閲覧プログラム  Version 1.04a",
    "｜ＶＯ｜  作 : tavo 開発チーム  (ご自由にお使いください)",
    "＋－－＋",
};

// The lines after the banner.
const usage_line japanese_lines[] = {
    {" ------------------------ 解説 ----------------------", 53},
    {"> TAVO {-ｵﾌﾟｼｮﾝ} [ﾌｧｲﾙ名]", 25},
    {"> <コマンド> | TAVO {-ｵﾌﾟｼｮﾝ}   Fｷｰ : 伸びるﾌｧｲﾙの末尾を追う", 60},
    {"    -H,-J or -? : 説明", 22},
    {"    -V  or -Vnn : ｽｸﾛｰﾙのｳｪｲﾄ ( VSYNC か ｼｽﾃﾑﾀｲﾏ ( nn : ﾏｲｸﾛ秒 ) )", 66},
    {"    -W  or -Wnn : 折り返す行数 ( 80 か nn )", 43},
    {"    -Tnn        : タブの桁数", 28},
    {"    -F          : 一画面に収まれば表示して終了", 46},
    {"    -A          : 色と強調を表示", 32},
    {"    -I          : 低輝度色にする", 32},
    {"    -C???       : 色関係(ドキュメント参照)", 42},
    {"    -B[n],-[Gn] : ﾌﾞﾙｰ/ｸﾞﾚｲﾊﾞｯｸ( n : 濃さ [0～63,ﾃﾞﾌｫﾙﾄ:20] )", 61},
    {"> SET TAVO = <ﾃﾞﾌｫﾙﾄのｵﾌﾟｼｮﾝ>", 29},
    {"> SET TAVOEDIT = <ｴﾃﾞｨﾀのﾌｧｲﾙ名とﾊﾟﾗﾒｰﾀ>", 40},
    {"    %s or %%s   : ﾃｷｽﾄﾌｧｲﾙの名前(必須)", 38},
    {"    %d or %%d   : 画面中央の行番号", 34},
    {"> SET TAVO4TAB = <ﾀﾌﾞを4桁にしたいﾌｧｲﾙの拡張子>", 47},
    {"    例 set tavo4tab=c h cpp awk", 31},
};

const usage_line english_lines[] = {
    {" --------------------------- USAGE ---------------------------", 62},
    {"> TAVO {-options} [filename]", 28},
    {"> <command> | TAVO {-option}   Key F : Follow a growing file ( tail -f )", 72},
    {"     -H   , -J   : This usage", 29},
    {"     -B[n], -G[n]: Blue/Gray back ground ( n : [0--63,default 20] )", 67},
    {"     -V   , -Vnn : Scroll wait ( VSYNC or system timer( nn : micro second ) )", 77},
    {"     -W   , -Wnn : Width ( 80 or nn columns )", 45},
    {"     -Tnn        : Tab Size", 27},
    {"     -F          : Quit at once when the text fits on one screen", 64},
    {"     -A          : Show colours and emphasis (ESC[...m, overstrike)", 67},
    {"     -I          : Display with dark color", 42},
    {"     -C???       : Color customize ( See Document )", 51},
    {"> SET TAVO = <Default Options>", 30},
    {"> SET TAVOEDIT = <editor's name & parameters>", 45},
    {"     %s (or %%s) : text file name", 33},
    {"     %d (or %%d) : line number", 30},
    {"> SET TAVO4TAB = <suffixes when default tab size is 4! >", 56},
    {"\t  example : set tavo4tab=c h cpp awk", 37},
};

// Standard error's text cut into lines at CR LF; a text that does not end
// with CR LF gets a last line "<unended>".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start != text.size()) lines.push_back("<unended>");
    return lines;
}

// The banner has `banner_lines` lines; the expected lines follow it, and
// nothing after them.
void expect_usage(const std::string& text, size_t banner_lines, const usage_line* expected,
                  size_t count, bool japanese) {
    std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), banner_lines + count) << text;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(expected[i].text);
        std::string want = japanese ? to_cp932(expected[i].text) : expected[i].text;
        EXPECT_EQ(want.size(), expected[i].bytes);
        EXPECT_EQ(lines[banner_lines + i], want);
    }
}

void expect_english(const std::string& text) {
    std::vector<std::string> lines = split_lines(text);
    ASSERT_GE(lines.size(), 5u);
    // An empty line, the logo with the title and version, then an empty line.
    EXPECT_EQ(lines[0], "");
    EXPECT_NE(lines[1].find("1.04a"), std::string::npos);
    EXPECT_NE(lines[3], "");
    EXPECT_EQ(lines[4], "");
    expect_usage(text, 5, english_lines, std::size(english_lines), false);
}

void expect_japanese(const std::string& text) {
    std::vector<std::string> lines = split_lines(text);
    ASSERT_GE(lines.size(), 4u);
    for (size_t i = 0; i < std::size(japanese_banner); ++i) {
        EXPECT_EQ(lines[i], to_cp932(japanese_banner[i]));
    }
    expect_usage(text, 4, japanese_lines, std::size(japanese_lines), true);
}

// Columns a UTF-8 text takes on a terminal outside a CJK locale, where box
// drawing characters are narrow and full-width forms, kana and kanji wide.
int terminal_columns(const std::string& utf8) {
    locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    EXPECT_NE(utf8_locale, locale_t{}) << "no C.UTF-8 locale";
    locale_t previous = uselocale(utf8_locale);
    std::vector<wchar_t> wide(utf8.size() + 1);
    size_t count = mbstowcs(wide.data(), utf8.c_str(), wide.size());
    int columns = count == static_cast<size_t>(-1) ? -1 : wcswidth(wide.data(), count);
    uselocale(previous);
    freelocale(utf8_locale);
    return columns;
}

// Each line of the Japanese banner takes as many columns on a UTF-8 terminal
// as it takes cells (one a byte) on DOS/V, so that the logo's frame lines up
// on both.
TEST(Usage, JapaneseBannerLinesUpOnDosVAndOnATerminal) {
    pc_config config;
    config.dosv = true;
    start_options_machine(config);
    print_usage();
    std::vector<std::string> lines = split_lines(pc_stderr());
    ASSERT_GE(lines.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(terminal_columns(from_cp932(lines[i])), static_cast<int>(lines[i].size()));
    }
}

TEST(Usage, EnglishUnderPlainDos) {
    start_options_machine(pc_config{});
    print_usage();
    expect_english(pc_stderr());
    EXPECT_EQ(restore_screen, 0);
}

TEST(Usage, JapaneseUnderDosV) {
    pc_config config;
    config.dosv = true;
    start_options_machine(config);
    print_usage();
    expect_japanese(pc_stderr());
    EXPECT_EQ(restore_screen, 0);
}

TEST(Usage, ChosenWhenPrinted) {
    pc_config config;
    config.interpreter_switches_dosv = 1;
    config.environment = {"COMSPEC=C:\\COMMAND.COM"};
    start_options_machine(config);
    print_usage();
    std::string english = pc_stderr();
    // A DOS command turns DOS/V's Japanese display on.
    ASSERT_EQ(load_and_execute("C:\\COMMAND.COM", "/C CHEV JP"), 0);
    print_usage();
    expect_english(english);
    expect_japanese(pc_stderr().substr(english.size()));
}

TEST(Usage, PrintedByItsOptions) {
    for (const char* word : {"-H", "-J", "-?", "/h", "-j"}) {
        SCOPED_TRACE(word);
        option_run run = run_options(pc_config{}, {word, "-T4"});
        EXPECT_EQ(run.result, OPTIONS_DONE);
        expect_english(run.stderr_text);
        EXPECT_EQ(restore_screen, 0);
    }
}

TEST(Usage, InTavoIsFollowedByItsMessage) {
    pc_config config = machine_with_tavo("-T4 -h -W60");
    config.dosv = true;
    option_run run = run_options(config, {});
    EXPECT_EQ(run.result, OPTIONS_ERROR);
    const std::string message = "Bad Option in %TAVO% : \"-h\"\r\n";
    ASSERT_GT(run.stderr_text.size(), message.size());
    size_t usage_end = run.stderr_text.size() - message.size();
    EXPECT_EQ(run.stderr_text.substr(usage_end), message);
    expect_japanese(run.stderr_text.substr(0, usage_end));
    EXPECT_EQ(restore_screen, 0);
}

}  // namespace
