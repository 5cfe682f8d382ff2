// The two usage texts. The program's texts are Shift-JIS (code page 932), so
// the Japanese one is written as escaped bytes, each line with its Unicode
// above it; the English banner's logo is drawn with code page 437's box
// characters. A line of the Japanese banner begins with its full-width logo,
// drawn with full-width forms alone: box drawing characters take two cells on
// DOS/V but one column on most terminals, full-width forms two on both.
#include "start/usage.h"

extern const char usage_text_ja[] =
    // ＋－－＋
    "\x81\x7B\x81\x7C\x81\x7C\x81\x7B\n"
    // ｜ＴＡ｜  TAVO  テキスト閲覧プログラム  Version 1.04a
    "\x81\x62\x82s\x82`\x81\x62  TAVO  \x83"
    "e\x83L\x83X\x83g\x89{\x97\x97\x83v\x83\x8D\x83O\x83\x89\x83\x80  Version 1.04a\n"
    // ｜ＶＯ｜  作 : tavo 開発チーム  (ご自由にお使いください)
    "\x81\x62\x82u\x82n\x81\x62  \x8D\xEC : tavo \x8AJ\x94\xAD\x83`\x81[\x83\x80  "
    "(\x82\xB2\x8E\xA9\x97R\x82\xC9\x82\xA8\x8Eg\x82\xA2\x82\xAD\x82\xBE\x82\xB3\x82\xA2)\n"
    // ＋－－＋
    "\x81\x7B\x81\x7C\x81\x7C\x81\x7B\n"
    //  ------------------------ 解説 ----------------------
    " ------------------------ \x89\xF0\x90\xE0 ----------------------\n"
    // > TAVO {-ｵﾌﾟｼｮﾝ} [ﾌｧｲﾙ名]
    "> TAVO {-\xB5\xCC\xDF\xBC\xAE\xDD} [\xCC\xA7\xB2\xD9\x96\xBC]\n"
    // > <コマンド> | TAVO {-ｵﾌﾟｼｮﾝ}   Fｷｰ : 伸びるﾌｧｲﾙの末尾を追う
    "> <\x83R\x83}\x83\x93\x83h> | TAVO {-\xB5\xCC\xDF\xBC\xAE\xDD}   F\xB7\xB0 : "
    "\x90L\x82\xD1\x82\xE9\xCC\xA7\xB2\xD9\x82\xCC\x96\x96\x94\xF6\x82\xF0\x92\xC7\x82\xA4\n"
    //     -H,-J or -? : 説明
    "    -H,-J or -? : \x90\xE0\x96\xBE\n"
    //     -V  or -Vnn : ｽｸﾛｰﾙのｳｪｲﾄ ( VSYNC か ｼｽﾃﾑﾀｲﾏ ( nn : ﾏｲｸﾛ秒 ) )
    "    -V  or -Vnn : \xBD\xB8\xDB\xB0\xD9\x82\xCC\xB3\xAA\xB2\xC4 ( VSYNC \x82\xA9 "
    "\xBC\xBD\xC3\xD1\xC0\xB2\xCF ( nn : \xCF\xB2\xB8\xDB\x95"
    "b ) )\n"
    //     -W  or -Wnn : 折り返す行数 ( 80 か nn )
    "    -W  or -Wnn : \x90\xDC\x82\xE8\x95\xD4\x82\xB7\x8Ds\x90\x94 ( 80 \x82\xA9 nn )\n"
    //     -Tnn        : タブの桁数
    "    -Tnn        : \x83^\x83u\x82\xCC\x8C\x85\x90\x94\n"
    //     -F          : 一画面に収まれば表示して終了
    "    -F          : \x88\xEA\x89\xE6\x96\xCA\x82\xC9\x8E\xFB\x82\xDC\x82\xEA\x82\xCE\x95\x5C\x8E\xA6\x82\xB5\x82\xC4\x8FI\x97\xB9\n"
    //     -A          : 色と強調を表示
    "    -A          : \x90"
    "F\x82\xC6\x8B\xAD\x92\xB2\x82\xF0\x95\x5C\x8E\xA6\n"
    //     -I          : 低輝度色にする
    "    -I          : \x92\xE1\x8BP\x93x\x90"
    "F\x82\xC9\x82\xB7\x82\xE9\n"
    //     -C???       : 色関係(ドキュメント参照)
    "    -C???       : \x90"
    "F\x8A\xD6\x8CW(\x83h\x83L\x83\x85\x83\x81\x83\x93\x83g\x8EQ\x8F\xC6)\n"
    //     -B[n],-[Gn] : ﾌﾞﾙｰ/ｸﾞﾚｲﾊﾞｯｸ( n : 濃さ [0～63,ﾃﾞﾌｫﾙﾄ:20] )
    "    -B[n],-[Gn] : \xCC\xDE\xD9\xB0/\xB8\xDE\xDA\xB2\xCA\xDE\xAF\xB8( n : \x94Z\x82\xB3 "
    "[0\x81`63,\xC3\xDE\xCC\xAB\xD9\xC4:20] )\n"
    // > SET TAVO = <ﾃﾞﾌｫﾙﾄのｵﾌﾟｼｮﾝ>
    "> SET TAVO = <\xC3\xDE\xCC\xAB\xD9\xC4\x82\xCC\xB5\xCC\xDF\xBC\xAE\xDD>\n"
    // > SET TAVOEDIT = <ｴﾃﾞｨﾀのﾌｧｲﾙ名とﾊﾟﾗﾒｰﾀ>
    "> SET TAVOEDIT = "
    "<\xB4\xC3\xDE\xA8\xC0\x82\xCC\xCC\xA7\xB2\xD9\x96\xBC\x82\xC6\xCA\xDF\xD7\xD2\xB0\xC0>\n"
    //     %s or %%s   : ﾃｷｽﾄﾌｧｲﾙの名前(必須)
    "    %s or %%s   : \xC3\xB7\xBD\xC4\xCC\xA7\xB2\xD9\x82\xCC\x96\xBC\x91O(\x95K\x90{)\n"
    //     %d or %%d   : 画面中央の行番号
    "    %d or %%d   : \x89\xE6\x96\xCA\x92\x86\x89\x9B\x82\xCC\x8Ds\x94\xD4\x8D\x86\n"
    // > SET TAVO4TAB = <ﾀﾌﾞを4桁にしたいﾌｧｲﾙの拡張子>
    "> SET TAVO4TAB = <\xC0\xCC\xDE\x82\xF0"
    "4\x8C\x85\x82\xC9\x82\xB5\x82\xBD\x82\xA2\xCC\xA7\xB2\xD9\x82\xCC\x8Ag\x92\xA3\x8Eq>\n"
    //     例 set tavo4tab=c h cpp awk
    "    \x97\xE1 set tavo4tab=c h cpp awk\n";

extern const char usage_text_en[] =
    "\n"
    //   ╔╦╗╔═╗╦  ╦╔═╗   TAVO text pager   Version 1.04a
    "  \xC9\xCB\xBB\xC9\xCD\xBB\xCB  \xCB\xC9\xCD\xBB   TAVO text pager   Version 1.04a\n"
    //    ║ ╠═╣╚╗╔╝║ ║
    "   \xBA \xCC\xCD\xB9\xC8\xBB\xC9\xBC\xBA \xBA\n"
    //    ╩ ╩ ╩ ╚╝ ╚═╝   Made by the tavo developers - free to use and share
    "   \xCA \xCA \xCA \xC8\xBC \xC8\xCD\xBC   Made by the tavo developers - free to use and "
    "share\n"
    "\n"
    " --------------------------- USAGE ---------------------------\n"
    "> TAVO {-options} [filename]\n"
    "> <command> | TAVO {-option}   Key F : Follow a growing file ( tail -f )\n"
    "     -H   , -J   : This usage\n"
    "     -B[n], -G[n]: Blue/Gray back ground ( n : [0--63,default 20] )\n"
    "     -V   , -Vnn : Scroll wait ( VSYNC or system timer( nn : micro second ) )\n"
    "     -W   , -Wnn : Width ( 80 or nn columns )\n"
    "     -Tnn        : Tab Size\n"
    "     -F          : Quit at once when the text fits on one screen\n"
    "     -A          : Show colours and emphasis (ESC[...m, overstrike)\n"
    "     -I          : Display with dark color\n"
    "     -C???       : Color customize ( See Document )\n"
    "> SET TAVO = <Default Options>\n"
    "> SET TAVOEDIT = <editor's name & parameters>\n"
    "     %s (or %%s) : text file name\n"
    "     %d (or %%d) : line number\n"
    "> SET TAVO4TAB = <suffixes when default tab size is 4! >\n"
    "\t  example : set tavo4tab=c h cpp awk\n";
