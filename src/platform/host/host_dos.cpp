// DOS and its run time on the host: one drive C: that is the root of the
// file system, find first/next over long names, the shell as command
// interpreter, the environment and the program's end. The streams are
// host_streams.cpp's; the machine's start is host_machine.cpp's.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/host/host_ambiguous.h"
#include "platform/host/host_copy_form.h"
#include "platform/host/host_jis.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_thread.h"

extern char** environ;

namespace {

constexpr uint16_t HOST_PATH_BYTES = PATH_STORAGE;
constexpr uint16_t HOST_NAME_BYTES = NAME_STORAGE;
constexpr uint16_t HOST_COMMAND_LINE_BYTES = PATH_STORAGE;

constexpr uint8_t DRIVE_C = 2;
constexpr uint8_t DRIVE_COUNT = 3;  // A: and B: exist in name only

// The lead bytes of Shift-JIS in Japanese mode; none in US mode.
constexpr uint8_t SHIFT_JIS_RANGES[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
constexpr uint8_t NO_RANGES[] = {0, 0};

struct search_rec {
    uint32_t id;
    std::vector<find_data> entries;
};

struct dos_rec {
    std::array<void (*)(), 32> exit_handlers{};
    uint8_t exit_handler_count = 0;
    critical_error_handler critical = nullptr;
    find_data* find_area = nullptr;
    std::vector<search_rec> searches;  // the last few searches, newest last
    uint32_t next_search_id = 1;
};
dos_rec dos;

}  // namespace

// ---- Buffer sizes -------------------------------------------------------------------------

uint16_t path_buffer_bytes() {
    return HOST_PATH_BYTES;
}
uint16_t name_buffer_bytes() {
    return HOST_NAME_BYTES;
}
uint16_t command_line_bytes() {
    return HOST_COMMAND_LINE_BYTES;
}

// ---- Standard output and standard error ---------------------------------------------------

namespace {

// The control codes a message may hold as they are: its line ends, tabs
// and the bell some of them ring.
bool message_control(uint8_t c) {
    return c == '\n' || c == '\r' || c == '\t' || c == '\a';
}

// A message in UTF-8 as the terminal is to take it: whatever a name in it
// holds that a terminal would obey, escape sequences, C1 and direction
// controls, goes out as the screen shows it, the control codes in caret
// form.
std::string terminal_safe(const std::string& utf8) {
    copy_form form(input_verdict::utf8, display_charset::us);
    std::string shown(COPY_FORM_GROWTH * utf8.size() + 2 * COPY_FORM_SLACK, '\0');
    auto* out = reinterpret_cast<uint8_t*>(shown.data());
    size_t length = form.convert(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), out);
    length += form.finish(out + length);
    std::string safe;
    safe.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(shown[i]);
        if (c < 0x20 && !message_control(c)) {
            safe += '^';
            safe += static_cast<char>(c ^ 0x40);
        } else {
            safe += static_cast<char>(c);
        }
    }
    return safe;
}

// A message as UTF-8. On the UTF-8 code page it is UTF-8 already: the
// pager's own texts come from own_text, names as the file system has them.
// On the DOS code page it is in the code page of `charset`, but for a
// message that is UTF-8 as a whole (a name of the command line), which
// goes out as it is.
std::string message_in_utf8(display_charset charset, const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (host_text_is_utf8() ||
        judge_utf8(bytes, length, judged_part::whole) != utf8_verdict::not_utf8) {
        return std::string(text, length);
    }
    std::unique_ptr<input_converter> converter = converter_for(input_verdict::other, charset);
    std::string utf8(CONVERT_GROWTH * length + 2 * UTF8_CONVERT_SLACK, '\0');
    auto* out = reinterpret_cast<uint8_t*>(utf8.data());
    size_t written = converter->convert(bytes, length, out);
    written += converter->finish(out + written);
    utf8.resize(written);
    return utf8;
}

void write_message(int stream, display_charset charset, const char* text, size_t length) {
    const std::string safe = terminal_safe(message_in_utf8(charset, text, length));
    events_write_text(stream, safe.data(), safe.size());
}

}  // namespace

void write_stdout(const char* text, size_t length) {
    write_message(1, video_charset(), text, length);
}
void write_stderr(const char* text, size_t length) {
    write_message(2, video_charset(), text, length);
}
void write_stderr_japanese(const char* text, size_t length) {
    write_message(2, display_charset::japanese, text, length);
}

// ---- Drives and directories ---------------------------------------------------------------------

uint8_t get_current_drive() {
    return DRIVE_C;
}

uint8_t set_current_drive(uint8_t) {
    return DRIVE_COUNT;
}

int get_current_directory(uint8_t dos_drive, char* buffer) {
    if (dos_drive != 0 && dos_drive != DRIVE_C + 1) return DOS_ERROR_INVALID_DRIVE;
    char path[HOST_PATH_BYTES];
    if (getcwd(path, sizeof path) == nullptr) return DOS_ERROR_INVALID_DRIVE;
    const char* relative = path[0] == '/' ? path + 1 : path;
    if (std::strlen(relative) + 1 > static_cast<size_t>(HOST_PATH_BYTES - 3))
        return DOS_ERROR_INVALID_DRIVE;
    std::strcpy(buffer, relative);
    return 0;
}

int get_working_directory(char* buffer, uint16_t size) {
    if (getcwd(buffer, size) != nullptr) return 0;
    return errno == ERANGE ? WORKING_DIRECTORY_TOO_LONG : DOS_ERROR_INVALID_DRIVE;
}

int change_directory(const char* path) {
    return chdir(path) == 0 ? 0 : DOS_ERROR_PATH_NOT_FOUND;
}

int drive_is_fixed(uint8_t dos_drive) {
    return dos_drive == 0 || dos_drive == DRIVE_C + 1 ? 1 : -1;
}

// ---- Find first / next --------------------------------------------------------------------------

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes of the character at p in a name, which the file system keeps
// in UTF-8: a whole, valid sequence, else a byte of its own.
size_t name_character_bytes(const char* p) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(p);
    const uint8_t first = bytes[0];
    const uint16_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 1;
    if (length == 1 || first > 0xF4) return 1;
    return utf8_sequence_bytes(bytes, length, length);
}

bool same_character(const char* a, const char* b, size_t length) {
    if (length == 1) return lower(*a) == lower(*b);
    return std::memcmp(a, b, length) == 0;
}

// * and ? over the whole name, character by character, without regard to
// case; ? is one character, a double-byte one too.
bool wild_match(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != 0) {
        size_t length = name_character_bytes(name);
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?') {
            ++pattern;
            name += length;
        } else if (name_character_bytes(pattern) == length &&
                   same_character(pattern, name, length)) {
            pattern += length;
            name += length;
        } else if (star != nullptr) {
            pattern = star + 1;
            resume += name_character_bytes(resume);
            name = resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

// As DOS: a pattern ending in ".*" also takes names without an extension.
bool name_matches(const std::string& pattern, const std::string& name) {
    if (wild_match(pattern.c_str(), name.c_str())) return true;
    size_t length = pattern.size();
    if (length >= 2 && pattern.compare(length - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos) {
        return wild_match(pattern.substr(0, length - 2).c_str(), name.c_str());
    }
    return false;
}

void dos_time(time_t when, uint16_t* time_field, uint16_t* date_field) {
    tm local{};
    localtime_r(&when, &local);
    int year = local.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    *time_field = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    *date_field = static_cast<uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

bool is_dot_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Compares two names character by character, the letters of single bytes
// without regard to case.
int folded_compare(const char* a, const char* b) {
    while (*a != 0 && *b != 0) {
        size_t length = name_character_bytes(a);
        if (length != name_character_bytes(b) || !same_character(a, b, length)) break;
        a += length;
        b += length;
    }
    return static_cast<uint8_t>(lower(*a)) - static_cast<uint8_t>(lower(*b));
}

bool entry_before(const find_data& a, const find_data& b) {
    bool a_dots = is_dot_entry(a.name), b_dots = is_dot_entry(b.name);
    if (a_dots != b_dots) return a_dots;
    int folded = folded_compare(a.name, b.name);
    return folded != 0 ? folded < 0 : std::strcmp(a.name, b.name) < 0;
}

// The entry's data, its name as the file system has it.
bool describe_entry(int directory_fd, const char* name, find_data* entry) {
    struct stat status {};
    if (fstatat(directory_fd, name, &status, 0) != 0 &&
        fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    *entry = find_data{};
    uint8_t attribute = 0;
    if (S_ISDIR(status.st_mode)) {
        attribute |= ATTR_DIRECTORY;
    } else if (S_ISREG(status.st_mode)) {
        attribute |= ATTR_ARCHIVE;
    } else {
        attribute |= ATTR_SYSTEM;
    }
    if (name[0] == '.' && !is_dot_entry(name)) attribute |= ATTR_HIDDEN;
    if (faccessat(directory_fd, name, W_OK, AT_EACCESS) != 0) attribute |= ATTR_READ_ONLY;
    entry->attribute = attribute;
    entry->size = static_cast<uint32_t>(std::min<off_t>(status.st_size, 0xFFFFFFFF));
    dos_time(status.st_mtime, &entry->time, &entry->date);
    size_t length = std::min<size_t>(std::strlen(name), HOST_NAME_BYTES - 1);
    std::memcpy(entry->name, name, length);
    entry->name[length] = 0;
    return true;
}

// The search number and the next entry's index live in the find data area,
// as DOS keeps its own state there.
void record_position(find_data* area, uint32_t id, uint32_t index) {
    std::memcpy(area->reserved, &id, 4);
    std::memcpy(area->reserved + 4, &index, 4);
}

int deliver_next(find_data* area) {
    uint32_t id, index;
    std::memcpy(&id, area->reserved, 4);
    std::memcpy(&index, area->reserved + 4, 4);
    for (const search_rec& search : dos.searches) {
        if (search.id != id) continue;
        if (index >= search.entries.size()) return DOS_ERROR_NO_MORE_FILES;
        *area = search.entries[index];
        record_position(area, id, index + 1);
        return 0;
    }
    return DOS_ERROR_NO_MORE_FILES;
}

}  // namespace

void set_find_data_area(find_data* area) {
    dos.find_area = area;
}

int find_first(const char* pattern, uint8_t attributes) {
    std::string text = pattern;
    size_t slash = text.rfind('/');
    std::string directory = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : text.substr(0, slash);
    std::string name_pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return DOS_ERROR_PATH_NOT_FOUND;
    bool root = directory == "/";
    std::vector<std::string> real_names;
    while (const dirent* entry = readdir(listing)) {
        if (!(root && is_dot_entry(entry->d_name))) real_names.emplace_back(entry->d_name);
    }
    search_rec search{dos.next_search_id++, {}};
    uint8_t unwanted =
        static_cast<uint8_t>((ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~attributes);
    for (size_t i = 0; i < real_names.size(); ++i) {
        if (!name_matches(name_pattern, real_names[i])) continue;
        find_data found;
        if (!describe_entry(dirfd(listing), real_names[i].c_str(), &found)) continue;
        if ((found.attribute & unwanted) != 0) continue;
        search.entries.push_back(found);
    }
    closedir(listing);
    if (search.entries.empty()) return DOS_ERROR_FILE_NOT_FOUND;
    std::sort(search.entries.begin(), search.entries.end(), entry_before);
    if (dos.searches.size() >= 4) dos.searches.erase(dos.searches.begin());
    dos.searches.push_back(std::move(search));
    if (dos.find_area == nullptr) return DOS_ERROR_NO_MORE_FILES;
    record_position(dos.find_area, dos.searches.back().id, 0);
    return deliver_next(dos.find_area);
}

int find_next() {
    if (dos.find_area == nullptr) return DOS_ERROR_NO_MORE_FILES;
    return deliver_next(dos.find_area);
}

// ---- Path and command conventions ---------------------------------------------------------------

// POSIX paths with no drive letters, and a POSIX shell as the interpreter.
char path_separator() {
    return '/';
}
bool paths_have_drive_letters() {
    return false;
}
bool interpreter_is_posix_shell() {
    return true;
}
bool output_takes_a_copy() {
    return !events_shows_screen();
}

// ---- Character set, switch character, options ------------------------------------------------

const uint8_t* get_dbcs_ranges() {
    return video_charset() == display_charset::japanese ? SHIFT_JIS_RANGES : NO_RANGES;
}

namespace {

// The text code page of the host: UTF-8 in every locale, as the terminal
// is written UTF-8 in every locale. Tests may choose the DOS code page of
// the mode (host_set_text_encoding); every start of the machine keeps it.
text_encoding host_text_encoding = text_encoding::utf8;
// The code page a test chose, until the machine starts again.
bool code_page_chosen = false;
text_code_page_info chosen_code_page{};

}  // namespace

void host_choose_text_code_page(text_code_page_info code_page) {
    code_page_chosen = true;
    chosen_code_page = code_page;
}

void host_set_text_encoding(text_encoding encoding) {
    host_text_encoding = encoding;
}

bool host_text_is_utf8() {
    return machine_text_code_page().encoding == text_encoding::utf8;
}

// An ambiguous character takes the cells the terminal gives it.
text_code_page_info machine_text_code_page() {
    if (code_page_chosen) return chosen_code_page;
    return text_code_page_info{host_text_encoding, host_ambiguous_cells()};
}

char get_switch_char() {
    return '/';
}

// '/' begins an absolute path on the host, never an option.
bool begins_option(char c) {
    return c == '-';
}

// ---- The command interpreter ------------------------------------------------------------

namespace {

// The command in a tail "/C command" (the switch character, C, the command);
// a tail without that is the command itself.
std::string command_of_tail(const char* tail) {
    while (*tail == ' ') ++tail;
    if (tail[0] == get_switch_char() && (tail[1] == 'C' || tail[1] == 'c') &&
        (tail[2] == ' ' || tail[2] == 0)) {
        tail += tail[2] == ' ' ? 3 : 2;
    }
    return tail;
}

int spawn_error(int error) {
    switch (error) {
        case ENOEXEC:
            return SPAWN_ERROR_BAD_FORMAT;
        case ENOMEM:
            return SPAWN_ERROR_NO_MEMORY;
        case E2BIG:
            return SPAWN_ERROR_TOO_BIG;
        default:
            return SPAWN_ERROR_NOT_FOUND;
    }
}

int run_child(const char* shell, const std::string& command) {
    std::vector<char*> arguments{const_cast<char*>(shell)};
    if (!command.empty()) {
        arguments.push_back(const_cast<char*>("-c"));
        arguments.push_back(const_cast<char*>(command.c_str()));
    }
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child reads the keyboard even when the pager reads a pipe.
    if (!isatty(0) && events_child_input_fd() >= 0)
        posix_spawn_file_actions_adddup2(&files, events_child_input_fd(), 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // As system() does: the keyboard's interrupt and quit are the child's.
    struct sigaction ignore {
    }, old_interrupt{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t child = 0;
    int error = posix_spawn(&child, shell, &files, &attributes, arguments.data(), environ);
    if (error == 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return error == 0 ? 0 : spawn_error(error);
}

}  // namespace

int load_and_execute(const char*, const char* tail) {
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == 0) shell = "/bin/sh";
    std::string command = command_of_tail(tail);
    events_give_back();
    return run_child(shell, command);
}

// ---- Environment ------------------------------------------------------------------------

const char* get_env(const char* name) {
    return std::getenv(name);
}

// ---- Program end ----------------------------------------------------------------------------

int register_exit_handler(void (*handler)()) {
    if (dos.exit_handler_count == dos.exit_handlers.size()) return 1;
    dos.exit_handlers[dos.exit_handler_count++] = handler;
    return 0;
}

void program_exit(int code) {
    while (dos.exit_handler_count > 0) dos.exit_handlers[--dos.exit_handler_count]();
    stop_host_threads();
    events_give_back();
    std::exit(code);
}

void program_abort() {
    constexpr char MESSAGE[] = "\nAbnormal program termination\n";
    write_stderr(MESSAGE, sizeof MESSAGE - 1);
    stop_host_threads();
    events_give_back();
    std::exit(3);
}

void set_critical_error_handler(critical_error_handler handler) {
    dos.critical = handler;
}

int dos_critical_answer() {
    return dos.critical != nullptr ? dos.critical() : CRITICAL_FAIL;
}

void dos_start() {
    dos.exit_handler_count = 0;
    dos.critical = nullptr;
    dos.find_area = nullptr;
    dos.searches.clear();
    code_page_chosen = false;
}
