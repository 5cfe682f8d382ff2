// The file selector: the directory list, the box it is shown in, and the
// loop that moves the bar through it.
#include "dialogs/file_selector.h"

#include <cstring>
#include <array>  // std::size, without <iterator>'s C library
#include <new>

#include "common/keymap.h"
#include "common/settings.h"
#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/output.h"
#include "screen/video_setup.h"

namespace {

// ---- Paths ---------------------------------------------------------------

// How the machine spells a path.
struct path_style {
    char separator;      // between the directories of a path
    bool drive_letters;  // "A:" at the start names a drive
};

path_style machine_path_style() { return path_style{path_separator(), paths_have_drive_letters()}; }

constexpr char ALL_NAMES[] = "*.*";
constexpr uint8_t ATTR_ANY =
    ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_ARCHIVE;

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper_case(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies whole characters of text, at most `most_bytes` bytes that take at
// most `most_cells` cells, and a NUL. Returns the number of bytes copied.
uint16_t copy_within_cells(char* out, const char* text, uint16_t most_bytes, uint16_t most_cells) {
    uint16_t i = 0;
    uint16_t cells = 0;
    while (text[i] != 0) {
        const uint16_t size = character_bytes(text + i);
        const uint16_t width = character_cells(text + i, size);
        if (i + size > most_bytes || cells + width > most_cells) break;
        cells = static_cast<uint16_t>(cells + width);
        std::memcpy(out + i, text + i, size);
        i = static_cast<uint16_t>(i + size);
    }
    out[i] = 0;
    return i;
}

// Copies whole characters of text, at most `most` bytes of them, and a
// NUL. Returns the number of bytes copied.
uint16_t copy_bounded(char* out, const char* text, uint16_t most) {
    return copy_within_cells(out, text, most, UINT16_MAX);
}

// A find-first on the exact path finds a directory. A path with wildcards
// never names one. The probe uses a find data area of its own, so that it
// cannot disturb the directory list's search.
bool names_directory(const char* path) {
    if (std::strpbrk(path, "*?") != nullptr) return false;
    find_data probe{};
    set_find_data_area(&probe);
    return find_first(path, ATTR_ANY) == 0 && (probe.attribute & ATTR_DIRECTORY) != 0;
}

// ---- The directory list ----------------------------------------------------------

struct dir_list_rec {
    dir_entry* first;         // the first entry read; null when the list is empty
    bool ended;               // find-next found no more, the heap ran out, or the list was released
    find_data find;           // the find data area of the running search, kept between reads
    bool release_registered;  // release_dir_entries is on the program's exit list
};
dir_list_rec dir_list;

// A new entry for what the last find call found, in one heap block with its
// name; null (and the list ended) when the heap is full.
dir_entry* take_entry() {
    uint16_t length = 0;
    while (length + 1 < NAME_STORAGE && dir_list.find.name[length] != 0) ++length;
    void* block = heap_alloc(sizeof(dir_entry) + length + 1);
    if (block == nullptr) {
        dir_list.ended = true;
        return nullptr;
    }
    char* name = static_cast<char*>(block) + sizeof(dir_entry);
    std::memcpy(name, dir_list.find.name, length);
    name[length] = 0;
    return new (block) dir_entry{nullptr, nullptr, dir_list.find.attribute, name};
}

// ---- The box ------------------------------------------------------------------

constexpr uint16_t BOX_WIDTH = 16;    // the box takes the screen's 16 rightmost columns
constexpr uint16_t BOX_INNER = 14;    // cells between the two sides
constexpr uint16_t TEXT_OFFSET = 2;   // an entry's text starts two columns right of the left side
constexpr uint16_t TEXT_CELLS = 13;   // ... and has the cells from there to the right side
// The bytes that an entry's text of TEXT_CELLS cells may hold.
constexpr uint16_t TEXT_BYTES = TEXT_CELLS * CHARACTER_BYTES_MOST;
constexpr uint16_t LABEL_OFFSET = 5;  // the drive label starts five columns right of the left side
constexpr uint16_t BASE_WIDTH = 8;    // a name's base is padded to this when it has an extension
constexpr char CUT_MARK = '~';        // stands for the part of a long name that is not shown
static_assert(TEXT_OFFSET + TEXT_CELLS == BOX_WIDTH - 1);

// The frame's characters, in this order.
enum frame_part : uint8_t {
    FRAME_TOP_LEFT,
    FRAME_TOP,
    FRAME_TOP_RIGHT,
    FRAME_LEFT,
    FRAME_FILL,
    FRAME_RIGHT,
    FRAME_BOTTOM_LEFT,
    FRAME_BOTTOM,
    FRAME_BOTTOM_RIGHT,
    FRAME_PARTS,
};
// Plain DOS, code page 437: a double-line frame.
constexpr uint8_t FRAME_PLAIN[] = {0xC9, 0xCD, 0xBB, 0xBA, 0x20, 0xBA, 0xC8, 0xCD, 0xBC};
// DOS/V, whose screen shows its own line glyphs at 01h-06h.
constexpr uint8_t FRAME_DOSV[] = {0x01, 0x06, 0x02, 0x05, 0x20, 0x05, 0x03, 0x06, 0x04};
static_assert(std::size(FRAME_PLAIN) == FRAME_PARTS);
static_assert(std::size(FRAME_DOSV) == FRAME_PARTS);

const uint8_t* current_frame() {
    return is_dosv() ? FRAME_DOSV : FRAME_PLAIN;
}

// A whole cell for put_bar: the character low, the attribute high.
uint16_t cell(uint8_t character, uint16_t attr) {
    return static_cast<uint16_t>(character | (attr & 0xFF) << 8);
}

uint16_t no_refresh(uint16_t attr) {
    return static_cast<uint16_t>((attr & 0xFF) | ATTR_NO_REFRESH);
}

// One row of the frame: `parts` names its left, middle and right characters.
void draw_frame_row(uint16_t column, uint16_t row, const uint8_t* parts, int refresh) {
    put_bar(column, row, BOX_INNER, cell(parts[0], settings.frame_attr),
            cell(parts[1], settings.frame_attr), cell(parts[2], settings.frame_attr), refresh);
}

// "< A: >" for a removable drive, "[ C: ]" for a fixed one or when DOS cannot say.
void draw_drive_label(uint16_t column, uint16_t row) {
    char label[] = "< ?: >";
    label[2] = static_cast<char>('A' + get_current_drive());
    if (drive_is_fixed(0) != 0) {
        label[0] = '[';
        label[5] = ']';
    }
    put_string(static_cast<uint16_t>(column + LABEL_OFFSET), row, label,
               no_refresh(settings.drive_attr));
}

// The entry's text in full: "." and ".." bare; any other name with its base
// padded to eight cells when it has an extension, and the separator after a
// directory. `full` holds NAME_STORAGE + BASE_WIDTH + 2 bytes.
uint16_t compose_entry_text(const dir_entry* entry, char separator, char* full) {
    const char* name = entry->name;
    const char* dot = name[0] == '.' ? nullptr : std::strrchr(name, '.');
    uint16_t length = 0;
    if (dot == nullptr) {
        length = static_cast<uint16_t>(std::strlen(name));
        std::memcpy(full, name, length);
    } else {
        length = static_cast<uint16_t>(dot - name);
        std::memcpy(full, name, length);
        for (uint16_t cells = cells_of(reinterpret_cast<const uint8_t*>(name), length);
             cells < BASE_WIDTH; cells++) {
            full[length++] = ' ';
        }
        uint16_t rest = static_cast<uint16_t>(std::strlen(dot));
        std::memcpy(full + length, dot, rest);
        length = static_cast<uint16_t>(length + rest);
    }
    if ((entry->attribute & ATTR_DIRECTORY) != 0 && name[0] != '.') full[length++] = separator;
    full[length] = 0;
    return length;
}

// The text as the box shows it, in TEXT_CELLS cells (and TEXT_BYTES bytes)
// at most. A longer text keeps its start and its directory separator, with
// CUT_MARK where the rest was left out.
void entry_text(const dir_entry* entry, char* out) {
    char separator = machine_path_style().separator;
    char full[NAME_STORAGE + BASE_WIDTH + 2];
    uint16_t length = compose_entry_text(entry, separator, full);
    if (length <= TEXT_BYTES && text_cells(full) <= TEXT_CELLS) {
        std::memcpy(out, full, length + 1);
        return;
    }
    bool keep_separator = full[length - 1] == separator && (entry->attribute & ATTR_DIRECTORY);
    uint16_t marks = static_cast<uint16_t>(1 + (keep_separator ? 1 : 0));
    uint16_t shown = copy_within_cells(out, full, static_cast<uint16_t>(TEXT_BYTES - marks),
                                       static_cast<uint16_t>(TEXT_CELLS - marks));
    out[shown++] = CUT_MARK;
    if (keep_separator) out[shown++] = separator;
    out[shown] = 0;
}

// ---- The selector window ---------------------------------------------------------

// What the box shows and where the bar is. One lives in select_file's frame.
struct selector_window {
    uint16_t column;        // the box's left side
    uint16_t rows;          // list rows: the screen's rows - 3
    uint16_t first_row;     // the first list row, under the top edge
    dir_entry* top;         // the entry in the first list row
    dir_entry* selected;    // the entry under the bar
    uint16_t selected_row;  // the bar's list row, 0 to rows - 1
    dir_entry* last_shown;  // the entry in the last list row that shows one
    dir_entry* after;       // the entry after last_shown; null at the end of the directory
    uint8_t drive;          // the drive listed, 1 for A:
    const char* pattern;    // the names that are listed
    dos_stream** opened;    // the chosen file is opened into here
    resize_follower follow;  // draws what is behind the box anew for a new screen size
};

// What the selector does after a key.
enum class selector_step { go_on, chosen, nothing_chosen };

uint16_t last_list_row(const selector_window& window) {
    return static_cast<uint16_t>(window.first_row + window.rows - 1);
}

screen_rect list_rect(const selector_window& window) {
    return screen_rect{static_cast<uint8_t>(window.first_row), static_cast<uint8_t>(window.column),
                       static_cast<uint8_t>(last_list_row(window)),
                       static_cast<uint8_t>(window.column + BOX_WIDTH - 1)};
}

void draw_box(selector_window& window) {
    window.last_shown = draw_selector_box(window.column, window.first_row, window.rows, window.top);
}

// The box drawn afresh from `first`, with the bar on it.
void show_from(selector_window& window, dir_entry* first) {
    window.top = first;
    window.selected = first;
    window.selected_row = 0;
    draw_box(window);
    window.after = next_dir_entry(window.last_shown);
}

// The current directory listed again with the same pattern.
selector_step list_again(selector_window& window) {
    dir_entry* first = first_dir_entry(window.pattern);
    if (first == nullptr) return selector_step::nothing_chosen;
    show_from(window, first);
    return selector_step::go_on;
}

selector_step cancel(selector_window&, char*) {
    release_dir_entries();
    return selector_step::nothing_chosen;
}

// A chosen file that cannot be opened: its name and the machine's reason on
// the screen's last row, under the box, as a message on the status row is.
void show_not_opened(const char* name) {
    const uint16_t columns = bios_columns();
    const uint8_t row = bios_last_row();
    const auto status_attr = static_cast<uint8_t>(settings.status_attr);
    scroll_window_up(0, status_attr,
                     screen_rect{row, 0, row, static_cast<uint8_t>(columns - 1)});
    uint16_t column = 1;
    const char* pieces[] = {name, english_text(": "), stream_open_error()};
    for (const char* piece : pieces) {
        if (column >= columns) break;
        column = static_cast<uint16_t>(
            column + put_string_within(column, row, piece, settings.prompt_attr,
                                       static_cast<uint16_t>(columns - column)));
    }
}

selector_step enter_entry(selector_window& window, char* result) {
    if ((window.selected->attribute & ATTR_DIRECTORY) != 0) {
        change_directory(window.selected->name);
        release_dir_entries();
        return list_again(window);
    }
    copy_bounded(result, window.selected->name, static_cast<uint16_t>(path_buffer_bytes() - 1));
    // A file that does not open is told, and the choice goes on.
    *window.opened = stream_open(result);
    if (*window.opened == nullptr) {
        show_not_opened(result);
        return selector_step::go_on;
    }
    release_dir_entries();
    return selector_step::chosen;
}

// In a root directory the change fails and the same directory is listed again.
selector_step go_to_parent(selector_window& window, char*) {
    change_directory("..");
    release_dir_entries();
    return list_again(window);
}

selector_step down_one(selector_window& window, char*) {
    dir_entry* next = next_dir_entry(window.selected);
    if (next == nullptr) return selector_step::go_on;
    window.selected = next;
    if (window.selected_row + 1 < window.rows) {
        ++window.selected_row;
        return selector_step::go_on;
    }
    scroll_window_up(1, static_cast<uint8_t>(settings.entry_attr), list_rect(window));
    draw_selector_entry(window.column, last_list_row(window), next, settings.entry_attr);
    window.top = window.top->next;
    window.last_shown = next;
    window.after = next_dir_entry(next);
    return selector_step::go_on;
}

selector_step up_one(selector_window& window, char*) {
    dir_entry* previous = window.selected->previous;
    if (previous == nullptr) return selector_step::go_on;
    window.selected = previous;
    if (window.selected_row > 0) {
        --window.selected_row;
        return selector_step::go_on;
    }
    scroll_window_down(1, static_cast<uint8_t>(settings.entry_attr), list_rect(window));
    draw_selector_entry(window.column, window.first_row, previous, settings.entry_attr);
    window.top = previous;
    window.after = window.last_shown;
    window.last_shown = window.last_shown->previous;
    return selector_step::go_on;
}

// The list row of the last entry shown.
uint16_t row_of_last_shown(const selector_window& window) {
    uint16_t row = 0;
    for (const dir_entry* entry = window.top; entry != window.last_shown; entry = entry->next)
        ++row;
    return row;
}

// Moves by the rows that are left after `count` (0 for a full window, half
// the rows for half a window).
selector_step page_down(selector_window& window, uint16_t count) {
    if (window.selected_row + 1 < window.rows) {
        window.selected = window.last_shown;
        window.selected_row = row_of_last_shown(window);
        return selector_step::go_on;
    }
    for (; count < window.rows && window.after != nullptr; ++count) {
        window.top = window.top->next;
        window.last_shown = window.after;
        window.after = next_dir_entry(window.after);
        window.selected = window.selected->next;
    }
    draw_box(window);
    return selector_step::go_on;
}

selector_step page_up(selector_window& window, uint16_t count) {
    if (window.selected_row > 0) {
        window.selected = window.top;
        window.selected_row = 0;
        return selector_step::go_on;
    }
    for (; count < window.rows && window.top->previous != nullptr; ++count) {
        window.top = window.top->previous;
        window.after = window.last_shown;
        window.last_shown = window.last_shown->previous;
        window.selected = window.selected->previous;
    }
    draw_box(window);
    return selector_step::go_on;
}

selector_step page_down_full(selector_window& window, char*) {
    return page_down(window, 0);
}
selector_step page_down_half(selector_window& window, char*) {
    return page_down(window, static_cast<uint16_t>(window.rows / 2));
}
selector_step page_up_full(selector_window& window, char*) {
    return page_up(window, 0);
}
selector_step page_up_half(selector_window& window, char*) {
    return page_up(window, static_cast<uint16_t>(window.rows / 2));
}

// The listing of drive d (1 for A:) in its current directory; when it finds
// nothing (no match, or the drive is not ready), the drive listed before.
// The drive remembered is the one DOS made current: a digit for a drive that
// does not exist leaves the current drive as it is.
selector_step change_drive(selector_window& window, uint8_t drive) {
    release_dir_entries();
    set_current_drive(static_cast<uint8_t>(drive - 1));
    dir_entry* first = first_dir_entry(window.pattern);
    if (first == nullptr) {
        release_dir_entries();
        set_current_drive(static_cast<uint8_t>(window.drive - 1));
        first = first_dir_entry(window.pattern);
        if (first == nullptr) return selector_step::nothing_chosen;
    } else {
        window.drive = static_cast<uint8_t>(get_current_drive() + 1);
    }
    show_from(window, first);
    return selector_step::go_on;
}

// The box's place and size on a screen of this size; false when it does not
// fit: it needs the 16 rightmost columns and at least one list row between
// its two edges, above the status row.
bool place_box(selector_window& window) {
    uint16_t columns = bios_columns();
    uint8_t last_row = bios_last_row();
    if (columns < BOX_WIDTH || last_row < 3) return false;
    window.column = static_cast<uint16_t>(columns - BOX_WIDTH);
    window.rows = static_cast<uint16_t>(last_row - 2);
    window.first_row = 1;
    return true;
}

// After a change of the screen's size the view behind is drawn anew and the
// box again at its new place, the bar on the same entry, which moves up
// when the list has fewer rows now.
selector_step follow_screen_size(selector_window& window) {
    window.follow();
    if (!place_box(window)) {
        release_dir_entries();
        return selector_step::nothing_chosen;
    }
    if (window.selected_row >= window.rows)
        window.selected_row = static_cast<uint16_t>(window.rows - 1);
    window.top = window.selected;
    for (uint16_t row = 0; row < window.selected_row; ++row) window.top = window.top->previous;
    draw_box(window);
    window.after = next_dir_entry(window.last_shown);
    return selector_step::go_on;
}

using selector_action = selector_step (*)(selector_window& window, char* result);
struct selector_key_row {
    command_code code;
    selector_action action;
};
// The commands the selector acts on. The smooth scrolls of the pager move by
// one entry here. A key with no row here whose character is a digit 1 to 9
// switches to that drive; every other key is ignored.
constexpr selector_key_row selector_key_table[] = {
    {CMD_QUIT, cancel},          {CMD_ENTER, enter_entry},        {CMD_BACKSPACE, go_to_parent},
    {CMD_LINE_DOWN, down_one},   {CMD_SMOOTH_DOWN, down_one},     {CMD_LINE_UP, up_one},
    {CMD_SMOOTH_UP, up_one},     {CMD_PAGE_DOWN, page_down_full}, {CMD_HALF_DOWN, page_down_half},
    {CMD_PAGE_UP, page_up_full}, {CMD_HALF_UP, page_up_half},
};
static_assert(std::size(selector_key_table) == 11);

selector_step act_on_key(selector_window& window, command_code code, uint16_t key_word,
                         char* result) {
    for (const selector_key_row& row : selector_key_table) {
        if (row.code == code) return row.action(window, result);
    }
    char character = static_cast<char>(key_word & 0xFF);
    if (character >= '1' && character <= '9') {
        return change_drive(window, static_cast<uint8_t>(character - '0'));
    }
    return selector_step::go_on;
}

}  // namespace

// ---- Operations -------------------------------------------------------------------

selector_path split_selector_path(const char* path, char* directory, char* pattern) {
    if (path[0] == 0) {
        std::strcpy(pattern, ALL_NAMES);
        std::strcpy(directory, ".");
        return selector_path{0, false};
    }
    path_style style = machine_path_style();
    uint16_t path_most = static_cast<uint16_t>(path_buffer_bytes() - 1);
    uint16_t name_most = static_cast<uint16_t>(name_buffer_bytes() - 1);
    uint16_t length = copy_bounded(directory, path, path_most);

    // The last separator ('\' or ':'), and the drive of a ':'. The second
    // byte of a double-byte character can look like '\' and is skipped.
    int16_t drive = 0;
    int16_t separator = -1;
    for (uint16_t i = 0; i < length; ++i) {
        char c = directory[i];
        if (style.drive_letters && c == ':') {
            if (i == 0 || !is_letter(directory[i - 1])) return selector_path{-1, false};
            drive = static_cast<int16_t>(upper_case(directory[i - 1]) - 'A' + 1);
            separator = static_cast<int16_t>(i);
        } else if (c == style.separator) {
            separator = static_cast<int16_t>(i);
        } else {
            i = static_cast<uint16_t>(i + character_bytes(directory + i) - 1);
        }
    }

    if (names_directory(directory)) {
        std::strcpy(pattern, ALL_NAMES);
        return selector_path{drive, true};
    }
    if (separator < 0) {
        copy_bounded(pattern, directory, name_most);
        std::strcpy(directory, ".");
        return selector_path{drive, false};
    }
    const char* name_part = directory + separator + 1;
    if (*name_part == 0) {
        std::strcpy(pattern, ALL_NAMES);
    } else {
        copy_bounded(pattern, name_part, name_most);
    }
    if (directory[separator] == ':') {
        // Only the drive changes: its current directory is listed.
        uint16_t dot = static_cast<uint16_t>(separator + 1);
        if (dot + 1 < path_buffer_bytes()) directory[dot++] = '.';
        directory[dot] = 0;
        return selector_path{drive, false};
    }
    bool root = separator == 0 || (style.drive_letters && directory[separator - 1] == ':');
    directory[root ? separator + 1 : separator] = 0;
    return selector_path{drive, true};
}

void file_selector_start() {
    dir_list = dir_list_rec{nullptr, true, {}, false};
}

dir_entry* first_dir_entry(const char* pattern) {
    if (!dir_list.release_registered) {
        dir_list.release_registered = register_exit_handler(release_dir_entries) == 0;
    }
    release_dir_entries();
    dir_list.ended = false;
    set_find_data_area(&dir_list.find);
    if (find_first(pattern, ATTR_DIRECTORY) != 0) {
        dir_list.ended = true;
        return nullptr;
    }
    dir_list.first = take_entry();
    return dir_list.first;
}

dir_entry* next_dir_entry(dir_entry* entry) {
    if (entry->next != nullptr) return entry->next;
    if (dir_list.ended) return nullptr;
    set_find_data_area(&dir_list.find);
    if (find_next() != 0) {
        dir_list.ended = true;
        return nullptr;
    }
    dir_entry* next = take_entry();
    if (next == nullptr) return nullptr;
    next->previous = entry;
    entry->next = next;
    return next;
}

void release_dir_entries() {
    dir_entry* entry = dir_list.first;
    while (entry != nullptr) {
        dir_entry* next = entry->next;
        heap_free(entry);
        entry = next;
    }
    dir_list.first = nullptr;
    dir_list.ended = true;
}

void draw_selector_entry(uint16_t column, uint16_t row, const dir_entry* entry, uint16_t colour) {
    const uint8_t* frame = current_frame();
    put_bar(column, row, BOX_INNER, cell(frame[FRAME_LEFT], settings.frame_attr),
            cell(frame[FRAME_FILL], colour), cell(frame[FRAME_RIGHT], settings.frame_attr), 0);
    char text[TEXT_BYTES + 1];
    entry_text(entry, text);
    put_string(static_cast<uint16_t>(column + TEXT_OFFSET), row, text, no_refresh(colour));
    refresh_cells(column, row, BOX_WIDTH);
}

dir_entry* draw_selector_box(uint16_t column, uint16_t first_row, uint16_t rows, dir_entry* top) {
    const uint8_t* frame = current_frame();
    uint16_t top_edge = static_cast<uint16_t>(first_row - 1);
    draw_frame_row(column, top_edge, frame + FRAME_TOP_LEFT, 0);
    draw_drive_label(column, top_edge);
    refresh_cells(column, top_edge, BOX_WIDTH);
    draw_frame_row(column, static_cast<uint16_t>(first_row + rows), frame + FRAME_BOTTOM_LEFT, 1);

    dir_entry* last = nullptr;
    dir_entry* entry = top;
    for (uint16_t i = 0; i < rows; ++i) {
        uint16_t row = static_cast<uint16_t>(first_row + i);
        if (entry == nullptr) {
            draw_frame_row(column, row, frame + FRAME_LEFT, 1);
            continue;
        }
        draw_selector_entry(column, row, entry, settings.entry_attr);
        last = entry;
        entry = next_dir_entry(entry);
    }
    return last;
}

int16_t select_file(const char* initial_path, char* result, dos_stream** opened,
                    resize_follower follow) {
    *opened = nullptr;
    char directory[PATH_STORAGE];
    char pattern[NAME_STORAGE];
    selector_path split = split_selector_path(initial_path, directory, pattern);
    if (split.drive < 0) return SELECT_BAD_DRIVE;

    selector_window window{};
    if (!place_box(window)) return SELECT_CANCELLED;
    window.pattern = pattern;
    window.opened = opened;
    window.follow = follow;

    if (split.drive > 0) set_current_drive(static_cast<uint8_t>(split.drive - 1));
    window.drive = static_cast<uint8_t>(get_current_drive() + 1);
    if (split.change_directory) change_directory(directory);

    dir_entry* first = first_dir_entry(pattern);
    if (first == nullptr) return SELECT_NOTHING_LISTED;
    show_from(window, first);
    for (;;) {
        uint16_t bar_row = static_cast<uint16_t>(window.first_row + window.selected_row);
        draw_selector_entry(window.column, bar_row, window.selected, settings.select_attr);
        uint16_t key_word = 0;
        command_code code = read_command(&key_word);
        draw_selector_entry(window.column, bar_row, window.selected, settings.entry_attr);
        selector_step step = key_word == KEY_SCREEN_RESIZED
                                 ? follow_screen_size(window)
                                 : act_on_key(window, code, key_word, result);
        switch (step) {
            case selector_step::go_on:
                break;
            case selector_step::chosen:
                return SELECT_CHOSEN;
            case selector_step::nothing_chosen:
                return SELECT_CANCELLED;
        }
    }
}

