// The editor command, the new-file command and the DOS command, and running a
// command line through the command interpreter.
#include "dialogs/outside_programs.h"

#include <cstring>
#include <array>  // std::size, without <iterator>'s C library

#include "common/text_window.h"
#include "dialogs/file_selector.h"
#include "dialogs/line_input.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/keyboard.h"
#include "platform/own_text.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "text/file_record.h"
#include "text/loading.h"
#include "text/page_pool.h"

namespace {

// ---- State -----------------------------------------------------------------

// The name of the file last opened by E, for the program's lifetime: the
// file record's name and title point here while that file is shown.
char new_file_name[PATH_STORAGE];

// ---- Messages -----------------------------------------------------------------

// A message in its two versions; is_dosv chooses when it is shown.
struct message_pair {
    const char* japanese;  // Shift-JIS
    const char* english;
};

const char* in_language(const message_pair& message) {
    return ::in_language(message.japanese, message.english);
}

// 標準入力をエディットすることはできません。
constexpr message_pair MESSAGE_EDIT_STDIN{
    "\x95W\x8F\x80\x93\xFC\x97\xCD\x82\xF0\x83G\x83"
    "f\x83"
    "B\x83"
    "b\x83g\x82\xB7\x82\xE9\x82\xB1\x82\xC6\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81"
    "B",
    "You can not edit <STDIN> !"};
// 環境変数 TAVOEDIT に使用するエディター名をセットしてください。
constexpr message_pair MESSAGE_NO_EDITOR{
    "\x8A\xC2\x8B\xAB\x95\xCF\x90\x94 TAVOEDIT \x82\xC9\x8Eg\x97p\x82\xB7\x82\xE9\x83G\x83"
    "f\x83"
    "B\x83^\x81[\x96\xBC\x82\xF0\x83Z\x83"
    "b\x83g\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
    "B",
    "Set editor's name into environment-variables : TAVOEDIT !"};
// エディターのコマンドが長すぎます。
constexpr message_pair MESSAGE_EDITOR_TOO_LONG{
    "\x83G\x83"
    "f\x83"
    "B\x83^\x81[\x82\xCC\x83R\x83}\x83\x93\x83h\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81"
    "B",
    "Editor command is too long"};

// What a failed start of the interpreter prints to standard error: the
// editor's message in either language, the DOS command's only in Japanese.
struct start_error_row {
    int error;                // the interpreter's error number
    message_pair editor;      // after the editor command
    const char* dos_command;  // after the DOS command; null: nothing
};
constexpr start_error_row start_error_table[] = {
    // COMMAND.COM または エディターが見つかりません！ / ... .
    {2,
     {"\nCOMMAND.COM \x82\xDC\x82\xBD\x82\xCD \x83G\x83"
      "f\x83"
      "B\x83^\x81[\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81I\n",
      "\nCan not find COMMAND.COM or editor !\n"},
     "\nCOMMAND.COM \x82\xDC\x82\xBD\x82\xCD \x83G\x83"
     "f\x83"
     "B\x83^\x81[\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n"},
    // コマンドラインが長すぎます！ / ... .
    {7,
     {"\n\x83R\x83}\x83\x93\x83h\x83\x89\x83"
      "C\x83\x93\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81I\n",
      "\nCommand line is Too long !\n"},
     "\n\x83R\x83}\x83\x93\x83h\x83\x89\x83"
     "C\x83\x93\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC\x82\xB7.\n"},
    // プログラムの実行に必要な空メモリがありません！ / ... .
    {12,
     {"\n\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCC\x8E\xC0\x8Ds\x82\xC9\x95K\x97v\x82\xC8\x8B\xF3"
      "\x83\x81\x83\x82\x83\x8A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81I\n",
      "\nOut of memory to execute program!\n"},
     "\n\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCC\x8E\xC0\x8Ds\x82\xC9\x95K\x97v\x82\xC8\x8B\xF3"
     "\x83\x81\x83\x82\x83\x8A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n"},
    // エディタ名が実行可能なフォーマットではありません！
    {8,
     {"\n\x83G\x83"
      "f\x83"
      "B\x83^\x96\xBC\x82\xAA\x8E\xC0\x8Ds\x89\xC2\x94\x5C\x82\xC8\x83t\x83H\x81[\x83}\x83"
      "b\x83g\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81I\n",
      "\nBad Editor Name!\n"},
     nullptr},
};
static_assert(std::size(start_error_table) == 4);

constexpr char HIT_ANY_KEY[] = "\n\n*** Hit any key to return to tavo.***\n";

constexpr char PROMPT_EDITOR[] = "Call Editor As:";
// What follows the machine's editor command: most editors take "+line name".
constexpr char MACHINE_EDITOR_TEMPLATE[] = " +%d %s";
constexpr char PROMPT_NEW_FILE[] = "New File Name :";
constexpr char PROMPT_DOS_COMMAND[] = "Dos Command :";

// DOS/V's display switch, run to undo a command that switched it.
constexpr char CHEV_TO_US[] = "CHEV US /F >NUL";
constexpr char CHEV_TO_JAPANESE[] = "CHEV JP /F >NUL";

constexpr char DEFAULT_INTERPRETER[] = "COMMAND";

const start_error_row* start_error(int error) {
    for (const start_error_row& row : start_error_table) {
        if (row.error == error) return &row;
    }
    return nullptr;
}

void write_error_text(const char* text) {
    write_stderr(text, std::strlen(text));
}

// ---- Small helpers ---------------------------------------------------------------

int16_t last_text_row() {
    return prompt_row();
}

// A variable that is set to an empty text counts as not set, as on DOS, where
// "SET NAME=" removes it.
const char* environment_value(const char* name) {
    const char* value = get_env(name);
    return value != nullptr && value[0] != 0 ? value : nullptr;
}

// Shows a refusal on the status row and waits until a key is in the buffer,
// leaving it there: the key that dismisses the message is the next command.
void refuse(const message_pair& message) {
    show_message(in_language(message));
    while (!key_waiting()) wait_for_interrupt();
}

// ---- Building a command line -------------------------------------------------------

void put_number(command_writer& writer, line_number value) {
    char digits[11];
    format_unsigned(value, digits);
    writer.put_text(digits);
}

// The placeholders of the editor template, each a '%' and one letter.
struct placeholder_row {
    char letter;           // lower case; the upper case letter means the same
    bool is_name;          // stands for the file's name
    uint8_t half_windows;  // else: the row this many half windows below the top
};
constexpr placeholder_row placeholder_table[] = {
    {'s', true, 0},   // the file's name
    {'d', false, 1},  // the line in the middle of the window
    {'t', false, 0},  // the top line
    {'b', false, 2},  // the line below the window
};
static_assert(std::size(placeholder_table) == 4);

const placeholder_row* placeholder_for(char letter) {
    char lower = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
    for (const placeholder_row& row : placeholder_table) {
        if (row.letter == lower) return &row;
    }
    return nullptr;
}

// ---- Around an outside command --------------------------------------------------

// The command may have mapped pages of its own into the page frame, which
// the pool's record of the mapping does not know: every slot is mapped
// afresh, first to nothing, then to the pages of the saved record.
void map_page_frame_afresh(const saved_map* mapping) {
    constexpr saved_map NOTHING_MAPPED{{POOL_NO_PAGE, POOL_NO_PAGE, POOL_NO_PAGE, POOL_NO_PAGE}};
    ems_restore_map(&NOTHING_MAPPED);
    ems_restore_map(mapping);
}

// Empties the buffer; true when the screen changed its size meanwhile (the
// machine's key word for that was among the keys).
bool drop_waiting_keys() {
    bool resized = false;
    while (key_waiting()) resized |= read_key() == KEY_SCREEN_RESIZED;
    return resized;
}

// Waits for a key: a change of the screen's size is no key, but is told.
bool wait_for_a_real_key() {
    bool resized = false;
    while (read_key() == KEY_SCREEN_RESIZED) resized = true;
    return resized;
}

// A command that switched DOS/V's display between Japanese and US mode is
// undone, and the lead-byte table follows the mode that is back.
void undo_display_switch(bool was_dosv) {
    bool now_dosv = is_dosv();
    if (now_dosv == was_dosv) return;
    run_command_line(now_dosv ? CHEV_TO_US : CHEV_TO_JAPANESE);
    load_code_page();
}

// Opens the name typed at "New File Name :", or else the file chosen in the
// selector started from it (its name then replaces the typed one). Null when
// nothing was chosen.
dos_stream* open_typed_or_chosen(char* typed, resize_follower follow) {
    dos_stream* stream = stream_open(typed);
    if (stream != nullptr) return stream;
    select_file(typed, typed, &stream, follow);
    return stream;
}

}  // namespace

// ---- Quoting and expansion ----------------------------------------------------------

editor_lines window_row_numbers(line_number top_line, uint16_t window_rows) {
    editor_lines lines{};
    for (uint16_t half = 0; half < 3; half++) {
        lines.at_half_windows[half] = top_line + window_rows * half / 2u;
    }
    return lines;
}

namespace {

// The text as it stands, then the template expanded after it.
int16_t expand_after(const char* verbatim, const char* editor_template, const char* name,
                     const editor_lines& lines, name_quoting quoting, char* out,
                     uint16_t capacity) {
    if (capacity == 0) return -1;
    out[0] = 0;
    command_writer writer{out, capacity, 0, false};
    // Where the shell stands in the template's own text, for the name to be
    // put in so that it stays one word there.
    shell_place place = SHELL_PLACE_START;
    auto put_own = [&](char c) {
        writer.put(c);
        place = shell_place_after(place, c);
    };
    for (const char* p = verbatim; *p != 0; p++) put_own(*p);
    bool name_used = false;
    for (const char* p = editor_template; *p != 0; p++) {
        if (*p != '%') {
            put_own(*p);
            continue;
        }
        if (p[1] == 0) break;
        const placeholder_row* placeholder = placeholder_for(*++p);
        if (placeholder == nullptr) continue;
        if (placeholder->is_name) {
            put_quoted_name(writer, name, quoting, place);
            name_used = true;
        } else {
            put_number(writer, lines.at_half_windows[placeholder->half_windows]);
        }
    }
    if (!name_used) {
        put_own(' ');
        put_quoted_name(writer, name, quoting, place);
    }
    if (writer.overflow) {
        out[0] = 0;
        return -1;
    }
    return static_cast<int16_t>(writer.length);
}

}  // namespace

int16_t expand_editor_command(const char* editor_template, const char* name,
                              const editor_lines& lines, name_quoting quoting, char* out,
                              uint16_t capacity) {
    return expand_after("", editor_template, name, lines, quoting, out, capacity);
}

int16_t expand_machine_editor_command(const char* editor, const char* name,
                                      const editor_lines& lines, name_quoting quoting, char* out,
                                      uint16_t capacity) {
    return expand_after(editor, MACHINE_EDITOR_TEMPLATE, name, lines, quoting, out, capacity);
}

// ---- The command interpreter ----------------------------------------------------------

int run_command_line(const char* command_line) {
    const char* interpreter = environment_value("COMSPEC");
    if (interpreter == nullptr) interpreter = DEFAULT_INTERPRETER;

    // " /C command line", or nothing at all for an interactive interpreter.
    // DOS ends the tail with a CR, which takes the last byte before the NUL.
    char tail[PATH_STORAGE + 8];
    uint16_t room = command_line_bytes();
    if (room > sizeof tail) room = sizeof tail;
    command_writer writer{tail, static_cast<uint16_t>(room - 1), 0, false};
    tail[0] = 0;
    if (command_line[0] != 0) {
        writer.put(' ');
        writer.put(get_switch_char());
        writer.put('C');
        writer.put(' ');
        writer.put_text(command_line);
    }
    if (writer.overflow) return 7;
    return load_and_execute(interpreter, tail);
}

// ---- The commands -----------------------------------------------------------------

void edit_current_file(view_rec* view, resize_follower follow) {
    file_rec* file = view->file;
    if (file->name == nullptr) {
        refuse(MESSAGE_EDIT_STDIN);
        return;
    }
    const char* editor_template = environment_value("TAVOEDIT");
    const char* editor = editor_template == nullptr ? machine_editor() : nullptr;
    if (editor_template == nullptr && editor == nullptr) {
        refuse(MESSAGE_NO_EDITOR);
        return;
    }
    // The editor counts the file's lines, of which a long one takes several
    // rows; a row past the text's end (a short file, the end in view) is
    // its last line.
    editor_lines lines =
        window_row_numbers(view->top_line, static_cast<uint16_t>(text_window.win_rows));
    const line_number last = last_text_line(file);
    for (line_number& line : lines.at_half_windows) {
        line = file_line_number(file, line < last ? line : last);
    }
    char command[PATH_STORAGE];
    const name_quoting quoting = machine_name_quoting();
    const uint16_t capacity = path_buffer_bytes();
    int16_t expanded =
        editor_template != nullptr
            ? expand_editor_command(editor_template, file->name, lines, quoting, command, capacity)
            : expand_machine_editor_command(editor, file->name, lines, quoting, command, capacity);
    if (expanded < 0) {
        refuse(MESSAGE_EDITOR_TOO_LONG);
        return;
    }
    const char* prompt = english_text(PROMPT_EDITOR);
    if (command_line_input(last_text_row(), prompt, command, command, follow) <= 0) return;

    stream_close(file->stream);
    store_release();
    video_leave();
    int error = run_command_line(command);
    if (const start_error_row* row = start_error(error)) write_error_text(in_language(row->editor));
    // The pager ends here: the screen is already the user's, and the drive
    // and directory stay where the user went.
    program_exit(error);
}

bool open_new_file(view_rec* view, resize_follower follow) {
    char typed[PATH_STORAGE];
    dos_stream* stream = nullptr;
    while (stream == nullptr) {
        const char* prompt = english_text(PROMPT_NEW_FILE);
        if (line_input(last_text_row(), prompt, typed, nullptr, follow) < 0) return false;
        stream = open_typed_or_chosen(typed, follow);
        if (stream == nullptr) repaint_window(view);
    }

    // Only now, with the new file open, does the old one go.
    file_rec* file = view->file;
    stream_close(file->stream);
    store_release();
    std::memcpy(new_file_name, typed, std::strlen(typed) + 1);
    file->stream = stream;
    file->name = new_file_name;
    file->title = new_file_name;
    plan_ems_pages(stream);
    return true;
}

void outside_programs_start() {
    std::memset(new_file_name, 0, sizeof new_file_name);
}

screen_change run_dos_command(view_rec* view, resize_follower follow) {
    char command[PATH_STORAGE];
    const char* prompt = english_text(PROMPT_DOS_COMMAND);
    if (command_line_input(last_text_row(), prompt, command, nullptr, follow) < 0) {
        return screen_change::same;
    }
    bool was_dosv = is_dosv();

    video_leave();
    saved_map mapping;
    ems_save_map(&mapping);
    int error = run_command_line(command);
    map_page_frame_afresh(&mapping);
    const start_error_row* row = start_error(error);
    if (row != nullptr && row->dos_command != nullptr) {
        const char* message = own_text(row->dos_command, written_in::shift_jis);
        write_stderr_japanese(message, std::strlen(message));
    }
    video_enter();

    // The command's output stays until a key is pressed; the screen may
    // have changed its size while the command ran or meanwhile.
    bool resized = drop_waiting_keys();
    write_error_text(english_text(HIT_ANY_KEY));
    resized |= wait_for_a_real_key();
    undo_display_switch(was_dosv);
    repaint_window(view);
    return resized ? screen_change::resized : screen_change::same;
}
