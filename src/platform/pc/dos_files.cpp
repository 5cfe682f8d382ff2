// DOS's files: drives A: (removable, possibly without a diskette) and C:
// (fixed), directories and files held in memory, a current directory per
// drive, paths with 8.3 names, find first / find next with DOS's wildcard
// rules, the critical-error handler, and the run time's streams.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/dos.h"
#include "platform/pc/costs.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

constexpr int DRIVE_A = 0;
constexpr int DRIVE_C = 2;
constexpr uint16_t LAST_DRIVE = 5;  // LASTDRIVE=E: what function 0Eh reports
constexpr size_t MAX_STREAMS = 15;  // the run time's 20 streams less the five standard ones
// Marks an area that find_first has filled. find_next takes an area without this word for one that
// holds no search and answers that there are no more files.
constexpr uint16_t FIND_MAGIC = 0x5654;

uint16_t search_generation = 0;  // changes with every machine, so old areas are not trusted

// ---- Names ------------------------------------------------------------------------
bool is_lead_byte(uint8_t c) {
    return machine.video.dosv_on && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}

// Paths are accepted with either slash, as DOS calls accept them; directory_path builds its
// results with the backslash alone.
bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The wildcards and the dot are left out of the set because the callers differ on them: dos_name
// refuses '*' and '?' itself, while search_template needs them. The test for control codes comes
// first and also takes the zero byte, which strchr would otherwise find as the end of its string.
bool is_forbidden(uint8_t c) {
    return c < 0x20 || std::strchr("\"+,;=[]|<>:\\/", c) != nullptr;
}

// Upper-cases the ASCII letters of a name, leaving double-byte characters whole.
std::string upper_name(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(out[i]);
        if (is_lead_byte(c)) {
            // The second byte of a double-byte character can lie in the range of the small
            // letters, as in 83h 61h. Changing it to 41h would make another character, so it is
            // stepped over.
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Cuts a name part to `limit` bytes without splitting a double-byte character.
std::string cut_part(std::string_view part, size_t limit) {
    size_t end = 0;
    while (end < part.size()) {
        const size_t step = is_lead_byte(static_cast<uint8_t>(part[end])) ? 2 : 1;
        // A double-byte character that would cross the limit is dropped whole: with a limit of 8
        // and a lead byte at offset 7, 7 + 2 is over 8 and the part ends after 7 bytes.
        if (end + step > limit) break;
        end += step;
    }
    return std::string(part.substr(0, end));
}

// A name as DOS stores it: upper case, base cut to 8 and extension to 3
// bytes (DOS drops the rest silently). False for a name DOS refuses.
bool dos_name(std::string_view text, std::string& name) {
    // The two directory names must be let through before the split at the dot, which would find an
    // empty base in them and refuse them.
    if (text == "." || text == "..") {
        name = std::string(text);
        return true;
    }
    const std::string upper = upper_name(text);
    for (size_t i = 0; i < upper.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(upper[i]);
        if (is_lead_byte(c)) {
            ++i;
        } else if (is_forbidden(c) || c == '*' || c == '?') {
            return false;
        }
    }
    // The first dot splits the name, and a second one makes it invalid. "readme.text" becomes
    // "README.TEX" and "notes." becomes "NOTES", while ".x" (no base) and "a.b.c" are refused.
    const size_t dot = upper.find('.');
    const std::string_view whole(upper);
    const std::string_view base = whole.substr(0, dot);
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : whole.substr(dot + 1);
    if (base.empty() || extension.find('.') != std::string_view::npos) return false;
    name = cut_part(base, 8);
    if (!extension.empty()) {
        name += '.';
        name += cut_part(extension, 3);
    }
    return true;
}

using fcb_name = std::array<char, 11>;

// The 11 bytes of a directory entry's name: base blank-padded to 8, extension to 3.
fcb_name entry_fcb(const std::string& name) {
    // "README.TXT" becomes "README", two blanks, "TXT". The name must already have the form
    // dos_name gives, since the copies below rely on a base of at most 8 and an extension of at
    // most 3 bytes to stay inside the array.
    fcb_name fcb;
    fcb.fill(' ');
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), fcb.begin());
        return fcb;
    }
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    std::copy(base.begin(), base.end(), fcb.begin());
    if (dot != std::string::npos) {
        const std::string extension = name.substr(dot + 1);
        std::copy(extension.begin(), extension.end(), fcb.begin() + 8);
    }
    return fcb;
}

// Fills one part of a search template: '*' makes the rest of it '?'.
void fill_template_part(std::string_view part, char* out, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
        if (part[i] == '*') {
            std::fill(out + i, out + width, '?');
            return;
        }
        out[i] = part[i];
    }
}

// A search pattern as DOS turns it into a template of 11 bytes, where '?'
// matches any byte, the blank padding included.
bool search_template(std::string_view text, fcb_name& fcb) {
    fcb.fill(' ');
    if (text == "." || text == "..") {
        std::copy(text.begin(), text.end(), fcb.begin());
        return true;
    }
    const std::string upper = upper_name(text);
    for (const char c : upper)
        if (is_forbidden(static_cast<uint8_t>(c))) return false;
    const size_t dot = upper.find('.');
    const std::string_view whole(upper);
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : whole.substr(dot + 1);
    if (extension.find('.') != std::string_view::npos) return false;
    // "*.C" becomes eight '?', then "C" and two blanks, so it finds an extension of exactly C. "*"
    // alone leaves the extension blank and finds only names without one; "*.*" fills all 11 places
    // with '?' and finds every name.
    fill_template_part(whole.substr(0, dot), fcb.data(), 8);
    fill_template_part(extension, fcb.data() + 8, 3);
    return true;
}

// Both sides are padded to the same 11 places, so a blank in the pattern demands that the name has
// ended there, while '?' also accepts the padding: "A?.TXT" finds both A.TXT and AB.TXT.
bool template_matches(const fcb_name& pattern, const fcb_name& name) {
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// ---- The tree ---------------------------------------------------------------------------
fs_node* find_entry(fs_node* directory, const std::string& name) {
    // Names are compared byte for byte, so the caller passes one already in dos_name's form. For
    // the "." and ".." entries the directory they stand for is returned, not the link node, whose
    // own entry list is empty.
    for (auto& entry : directory->entries)
        if (entry->name == name) return entry->target != nullptr ? entry->target : entry.get();
    return nullptr;
}

// The node's number is its index in the machine's list of directories. A search stores this number
// instead of a pointer, as only 16 bits are kept for it in the find data area.
fs_node* add_directory_record(fs_node* node) {
    node->directory_id = static_cast<uint16_t>(machine.dos.directories.size());
    machine.dos.directories.push_back(node);
    return node;
}

// A node appended to parent's entries.
fs_node* append_node(fs_node* parent, const std::string& name, uint8_t attribute, uint16_t time,
                     uint16_t date) {
    auto node = std::make_unique<fs_node>();
    node->name = name;
    node->attribute = attribute;
    node->time = time;
    node->date = date;
    node->parent = parent;
    parent->entries.push_back(std::move(node));
    // The list owns its nodes through pointers, so the address returned here stays good when later
    // entries make the list grow. Streams, parent links and the directory list depend on that.
    return parent->entries.back().get();
}

// A new directory gets its "." and ".." at once, so a search meets them before the directory's
// other entries. The links are appended with append_node, because add_entry would take them for
// directories and give them links of their own without end. Roots are made in start_files and have
// neither.
fs_node* add_entry(fs_node* parent, const std::string& name, uint8_t attribute, uint16_t time,
                   uint16_t date) {
    fs_node* added = append_node(parent, name, attribute, time, date);
    if (added->is_directory()) {
        add_directory_record(added);
        for (const char* dots : {".", ".."}) {
            fs_node* link = append_node(added, dots, ATTR_DIRECTORY, time, date);
            link->target = dots[1] == 0 ? added : parent;
        }
    }
    return added;
}

// Climbs from the directory to the root, putting each name in front: TXT inside TOOLS gives
// "TOOLS\TXT". There is no drive letter and no leading backslash, and the root, which has no
// parent, gives an empty string. That is the form drive_state keeps in current.
std::string directory_path(const fs_node* directory) {
    std::string path;
    for (const fs_node* d = directory; d->parent != nullptr; d = d->parent)
        path = path.empty() ? d->name : d->name + "\\" + path;
    return path;
}

// ---- Paths -----------------------------------------------------------------------------
struct parsed_path {
    int drive = 0;
    bool absolute = false;
    // Views into the text given to parse_path, not copies: that text must outlive every use of
    // them.
    std::vector<std::string_view> parts;
    bool trailing_separator = false;
};

// Splits a path without looking at the disk. "C:\A\B" gives drive 2, absolute, parts A and B;
// "C:\" gives an absolute path with no parts; "C:" gives neither and means the drive's current
// directory. Without a drive letter the current drive is taken. Whether the drive exists is left
// to usable_drive.
bool parse_path(const char* text, parsed_path& out) {
    std::string_view path(text);
    out.drive = machine.dos.current_drive;
    if (path.size() >= 2 && path[1] == ':') {
        // Clearing bit 5 folds a small drive letter to the capital, 'c' (63h) to 'C' (43h); the
        // range test then refuses other characters.
        const char letter = static_cast<char>(path[0] & ~0x20);
        if (letter < 'A' || letter > 'Z') return false;
        out.drive = letter - 'A';
        path.remove_prefix(2);
    }
    out.absolute = !path.empty() && is_separator(path[0]);
    if (out.absolute) path.remove_prefix(1);
    while (!path.empty()) {
        size_t end = 0;
        while (end < path.size() && !is_separator(path[end])) {
            // A double-byte character is passed as one step because its second byte may be 5Ch,
            // the code of the backslash, which must not split the name. A lead byte at the very
            // end of the text counts as one byte, so the scan does not run past it.
            end += is_lead_byte(static_cast<uint8_t>(path[end])) && end + 1 < path.size() ? 2 : 1;
        }
        if (end == 0) return false;  // two separators in a row
        out.parts.push_back(path.substr(0, end));
        if (end == path.size()) break;
        path.remove_prefix(end + 1);
        // "A\" yields the part A and this mark. Callers that want a file, a pattern or a directory
        // to change to refuse such a path; start_files uses its own test for the closing separator
        // to tell directories from files.
        if (path.empty()) out.trailing_separator = true;
    }
    return true;
}

// Drive numbers count from 0 for A:. A drive that exists but has no diskette is still returned,
// since readiness is the business of drive_ready.
drive_state* usable_drive(int drive) {
    if (drive < 0 || drive >= 26 || !machine.dos.drives[drive].exists) return nullptr;
    return &machine.dos.drives[drive];
}

// The current directory is kept as text and looked up again on each use. When a part of it cannot
// be found as a directory, the root stands in, so the result is never null.
fs_node* current_directory_node(drive_state& drive) {
    fs_node* directory = drive.root.get();
    std::string_view rest(drive.current);
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\\'), rest.size());
        directory = find_entry(directory, std::string(rest.substr(0, end)));
        if (directory == nullptr || !directory->is_directory()) return drive.root.get();
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return directory;
}

// The directory named by parts[0, count): "." and ".." are taken as DOS's
// path parser takes them. Null when one is missing.
fs_node* walk_directories(drive_state& drive, const parsed_path& path, size_t count) {
    fs_node* directory = path.absolute ? drive.root.get() : current_directory_node(drive);
    for (size_t i = 0; i < count; ++i) {
        const std::string_view part = path.parts[i];
        if (part == ".") continue;
        if (part == "..") {
            // The root has no parent, so a ".." there makes the whole path fail instead of staying
            // at the root.
            if (directory->parent == nullptr) return nullptr;
            directory = directory->parent;
            continue;
        }
        std::string name;
        if (!dos_name(part, name)) return nullptr;
        directory = find_entry(directory, name);
        if (directory == nullptr || !directory->is_directory()) return nullptr;
    }
    return directory;
}

// ---- Critical errors --------------------------------------------------------------------
// DOS's own handler, used while the program has installed none: it asks the user.
int ask_the_user(int drive) {
    dos_message(std::string("\r\nNot ready reading drive ") + static_cast<char>('A' + drive) +
                "\r\n");
    for (;;) {
        dos_message("Abort, Retry, Fail?");
        // Setting bit 5 folds the answer to a small letter, so 'A' and 'a' both abort. With any
        // other key the question is put again.
        const char answer = static_cast<char>(wait_and_take_key() | 0x20);
        dos_message(std::string(1, answer) + "\r\n");
        if (answer == 'a') return CRITICAL_ABORT;
        if (answer == 'r') return CRITICAL_RETRY;
        if (answer == 'f') return CRITICAL_FAIL;
    }
}

// Meets a drive that is not ready as DOS does: the critical-error handler
// decides. False when the call is to fail.
bool drive_ready(drive_state& drive, int number) {
    // Every pass costs the full time of a drive that is not ready, and the ready state is read
    // anew after a Retry. Ignore and Fail both make the call fail, and an answer outside the four
    // is reported as a fault.
    while (!drive.ready) {
        service(cost::FLOPPY_NOT_READY);
        const critical_error_handler handler = machine.dos.critical_handler;
        const int answer = handler != nullptr ? handler() : ask_the_user(number);
        if (answer == CRITICAL_ABORT) end_run(pc_end::dos_abort, 0);
        if (answer == CRITICAL_RETRY) continue;
        if (answer != CRITICAL_IGNORE && answer != CRITICAL_FAIL)
            fault("the critical-error handler answered " + std::to_string(answer));
        return false;
    }
    // Charged for every access to a removable drive that is ready, so each open, search start or
    // directory change on A: pays it anew.
    if (drive.removable) service(cost::FLOPPY_ACCESS);
    return true;
}

// The drive a path names, ready for use; null with a DOS error otherwise.
drive_state* drive_for(const parsed_path& path, int& error) {
    // A drive that does not exist and a drive whose critical error was answered with Fail give
    // different error numbers. On success the error is left as the caller set it, which find_file
    // relies on.
    drive_state* drive = usable_drive(path.drive);
    if (drive == nullptr) {
        error = DOS_ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    if (!drive_ready(*drive, path.drive)) {
        error = DOS_ERROR_FAIL_ON_INT24;
        return nullptr;
    }
    return drive;
}

// The file a path names, or null with the DOS error number in `error`.
fs_node* find_file(const char* name, int& error) {
    parsed_path path;
    // The error is set ahead of each step to what a failure there means: path not found until the
    // directory is reached, file not found for the last part. drive_for puts in its own number
    // when the drive is at fault.
    error = DOS_ERROR_PATH_NOT_FOUND;
    if (!parse_path(name, path) || path.parts.empty() || path.trailing_separator) return nullptr;
    drive_state* drive = drive_for(path, error);
    if (drive == nullptr) return nullptr;
    fs_node* directory = walk_directories(*drive, path, path.parts.size() - 1);
    if (directory == nullptr) return nullptr;
    std::string file_name;
    error = DOS_ERROR_FILE_NOT_FOUND;
    if (!dos_name(path.parts.back(), file_name)) return nullptr;
    fs_node* file = find_entry(directory, file_name);
    // A directory under that name is refused with access denied. The number is also set when a
    // file is returned, so callers may read the error only after a null result.
    if (file != nullptr) error = DOS_ERROR_ACCESS_DENIED;
    return file != nullptr && !file->is_directory() ? file : nullptr;
}

// The file an open of the name reads, or null with the DOS error number in
// `error`: a file that is there may refuse to be opened.
const fs_node* file_to_open(const char* name, int& error) {
    const fs_node* file = find_file(name, error);
    // A file with an open_error exists and shows up in searches, but opening it gives that number
    // instead.
    if (file == nullptr || file->open_error == 0) return file;
    error = file->open_error;
    return nullptr;
}

}  // namespace

// ---- The machine's drives and files ------------------------------------------------------

void start_files(const pc_config& config) {
    dos_state& dos = machine.dos;
    // Areas filled under an earlier machine hold directory numbers that would point into a
    // different list now; the new generation makes find_next turn them away.
    ++search_generation;
    // The drives and their roots have to exist before the files are placed, as make_path starts
    // from a root and refuses a drive that usable_drive does not know.
    for (int d : {DRIVE_A, DRIVE_C}) {
        drive_state& drive = dos.drives[d];
        drive.exists = true;
        drive.removable = d == DRIVE_A;
        drive.ready = d != DRIVE_A || config.floppy_present;
        drive.root = std::make_unique<fs_node>();
        drive.root->attribute = ATTR_DIRECTORY;
        add_directory_record(drive.root.get());
    }
    // Walks from the root and creates the directories that are missing, so a configuration need
    // not list them. Returns the directory reached and the parsed path, whose parts still point
    // into the text passed in. Bad input throws, because it is a mistake in the configuration and
    // not something a DOS call would report.
    auto make_path = [&](const std::string& text, bool directory_wanted) {
        parsed_path path;
        if (!parse_path(text.c_str(), path) || path.parts.empty() || !path.absolute ||
            usable_drive(path.drive) == nullptr)
            throw std::invalid_argument("pc_file: not a full path on A: or C:: " + text);
        fs_node* directory = dos.drives[path.drive].root.get();
        // For a file the last part is its name and is left to the caller; for a directory every
        // part is walked.
        const size_t count = path.parts.size() - (directory_wanted ? 0 : 1);
        for (size_t i = 0; i < count; ++i) {
            std::string name;
            if (!dos_name(path.parts[i], name) || name == "." || name == "..")
                throw std::invalid_argument("pc_file: not a DOS name: " + text);
            fs_node* next = find_entry(directory, name);
            if (next == nullptr) next = add_entry(directory, name, ATTR_DIRECTORY, 0x6000, 0x1E21);
            if (!next->is_directory())
                throw std::invalid_argument("pc_file: a file is in the way: " + text);
            directory = next;
        }
        return std::make_pair(directory, path);
    };
    // The order of the configuration is the order of the entries, and so the order in which
    // find_first and find_next deliver them.
    for (const pc_file& file : config.files) {
        const bool is_directory = !file.path.empty() && is_separator(file.path.back());
        auto [directory, path] = make_path(file.path, is_directory);
        if (is_directory) {
            // make_path may have found the directory or just created it; in both cases it takes
            // the listed attributes. The directory bit is forced on here and masked out for files
            // below, since add_entry decides by it whether to add "." and "..".
            directory->attribute = static_cast<uint8_t>(file.attribute | ATTR_DIRECTORY);
            continue;
        }
        std::string name;
        if (!dos_name(path.parts.back(), name) || find_entry(directory, name) != nullptr)
            throw std::invalid_argument("pc_file: bad or repeated name: " + file.path);
        fs_node* node =
            add_entry(directory, name, static_cast<uint8_t>(file.attribute & ~ATTR_DIRECTORY),
                      file.time, file.date);
        node->data = file.data;
        node->open_error = file.open_error;
        node->double_cells = file.double_cells;
    }
    auto set_current = [&](int d, const std::string& directory) {
        if (directory.empty()) return;
        // Only the node may be used from the result: the parts of the path point into a string
        // that is gone after this statement.
        auto [node, path] =
            make_path(std::string(1, static_cast<char>('A' + d)) + ":\\" + directory, true);
        // Taking the text back from the node stores the names as DOS has them, in upper case and
        // cut to 8.3, which current_directory_node needs to find them again.
        dos.drives[d].current = directory_path(node);
    };
    set_current(DRIVE_C, config.current_directory_c);
    set_current(DRIVE_A, config.current_directory_a);
    dos.current_drive =
        usable_drive(config.current_drive) != nullptr ? config.current_drive : DRIVE_C;

    dos.stdin_data = config.stdin_data;
    dos.stdin_is_file = config.stdin_is_file;
    dos.stdin_stream = std::make_unique<stream_state>();
    stream_state& in = *dos.stdin_stream;
    in.text_mode = true;
    in.console = !config.stdin_is_file;
    in.data = &dos.stdin_data;
    // With next equal to end the buffer counts as empty, so the first read goes to stream_fill.
    in.stream.next = in.stream.end = in.buffer.data();
    in.stream.machine = &in;
}

uint32_t streams_open() {
    return static_cast<uint32_t>(machine.dos.streams.size());
}

// Stands for a program that changes a file while the pager has it open. Open streams point at this
// same text, so they see the change at once; stream_changed then tells them which kind it was.
void other_program_writes_file(const std::string& path, const std::string& text, bool append) {
    int error = 0;
    fs_node* file = find_file(path.c_str(), error);
    if (file == nullptr) {
        fault("another program writes " + path + ", which is not there");
        return;
    }
    if (append) {
        file->data += text;
    } else {
        file->data = text;
        // A rewrite may leave the file as long as before or longer, which its size alone would not
        // show as a replacement. The count does.
        file->rewrites++;
    }
}

}  // namespace pc

using namespace pc;

// ---- Buffer sizes ------------------------------------------------------------------------
uint16_t path_buffer_bytes() {
    return DOS_PATH_BYTES;
}
uint16_t name_buffer_bytes() {
    return DOS_NAME_BYTES;
}
uint16_t command_line_bytes() {
    return DOS_COMMAND_LINE_BYTES;
}

// ---- Drives and directories -------------------------------------------------------------
uint8_t get_current_drive() {
    service(cost::DOS_CALL);
    return machine.dos.current_drive;
}

uint8_t set_current_drive(uint8_t drive) {
    service(cost::DOS_CALL);
    // A drive that does not exist leaves the current one as it was, and the return value is the
    // same either way. A caller finds out whether the change took place by asking
    // get_current_drive.
    if (usable_drive(drive) != nullptr) machine.dos.current_drive = drive;
    return LAST_DRIVE;
}

// Drive 0 means the current one and 1 means A:, unlike the numbers of get_current_drive, where A:
// is 0. The text comes without drive and leading backslash, so the root gives an empty string. No
// disk is touched, so a drive that is not ready causes no critical error.
int get_current_directory(uint8_t dos_drive, char* buffer) {
    service(cost::DOS_CALL);
    const int drive = dos_drive == 0 ? machine.dos.current_drive : dos_drive - 1;
    const drive_state* state = usable_drive(drive);
    if (state == nullptr) return DOS_ERROR_INVALID_DRIVE;
    std::memcpy(buffer, state->current.c_str(), state->current.size() + 1);
    return 0;
}

int change_directory(const char* path_text) {
    service(cost::DOS_CALL);
    parsed_path path;
    // "\" is a valid target, the root; an empty path or a bare "A:" names no directory and is
    // refused. Naming another drive changes that drive's directory and leaves the current drive
    // alone.
    if (!parse_path(path_text, path) || (path.parts.empty() && !path.absolute) ||
        path.trailing_separator)
        return DOS_ERROR_PATH_NOT_FOUND;
    int error = 0;
    drive_state* drive = drive_for(path, error);
    if (drive == nullptr) return error;
    const fs_node* directory = walk_directories(*drive, path, path.parts.size());
    if (directory == nullptr) return DOS_ERROR_PATH_NOT_FOUND;
    std::string current = directory_path(directory);
    // The added 1 is the closing zero byte. The check comes before the assignment, so a failed
    // call leaves the old directory in force.
    if (current.size() + 1 > DOS_DIRECTORY_BYTES) return DOS_ERROR_PATH_NOT_FOUND;
    drive->current = std::move(current);
    return 0;
}

// Takes the drive number as get_current_directory does. Returns 1 for a fixed drive, 0 for a
// removable one and -1 for one that does not exist, so the result must not be tested as a plain
// truth value.
int drive_is_fixed(uint8_t dos_drive) {
    service(cost::DOS_CALL);
    const int drive = dos_drive == 0 ? machine.dos.current_drive : dos_drive - 1;
    const drive_state* state = usable_drive(drive);
    if (state == nullptr) return -1;
    return state->removable ? 0 : 1;
}

// ---- Find first / next -----------------------------------------------------------------

namespace pc {
namespace {

// DOS keeps a search's state in the find data area itself, so that searches
// with different areas can run side by side.
struct search_state {
    uint8_t drive;
    fcb_name pattern;
    uint8_t attributes;
    uint16_t next_index;
    uint16_t directory_id;
    uint16_t magic;
    uint16_t generation;
};

// The fields fill 21 bytes: 1 + 11 + 1 and four words, the words at offsets 13, 15, 17 and 19.
// These offsets are odd, hence the byte copies instead of word accesses. load_search must read the
// same layout.
void store_search(find_data* area, const search_state& s) {
    uint8_t* r = area->reserved;
    r[0] = s.drive;
    std::memcpy(r + 1, s.pattern.data(), 11);
    r[12] = s.attributes;
    std::memcpy(r + 13, &s.next_index, 2);
    std::memcpy(r + 15, &s.directory_id, 2);
    std::memcpy(r + 17, &s.magic, 2);
    std::memcpy(r + 19, &s.generation, 2);
}

search_state load_search(const find_data* area) {
    const uint8_t* r = area->reserved;
    search_state s{};
    s.drive = r[0];
    std::memcpy(s.pattern.data(), r + 1, 11);
    s.attributes = r[12];
    std::memcpy(&s.next_index, r + 13, 2);
    std::memcpy(&s.directory_id, r + 15, 2);
    std::memcpy(&s.magic, r + 17, 2);
    std::memcpy(&s.generation, r + 19, 2);
    return s;
}

// Hidden, system and directory entries appear only when the search asks for each of those bits
// they carry: a hidden directory (12h) in a search for directories (10h) leaves 02h and is passed
// over. Plain files are admitted by every search, and the read-only and archive bits play no part.
bool attributes_admit(uint8_t entry, uint8_t wanted) {
    const uint8_t special = entry & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
    return (special & ~wanted) == 0;
}

void fill_find_data(find_data* area, const fs_node& entry) {
    area->attribute = entry.attribute;
    area->time = entry.time;
    area->date = entry.date;
    area->size = entry.is_directory() ? 0 : static_cast<uint32_t>(entry.data.size());
    const size_t length = std::min<size_t>(entry.name.size(), name_buffer_bytes() - 1);
    std::memcpy(area->name, entry.name.data(), length);
    area->name[length] = 0;
}

// Looks on from next_index for an entry that fits, then stores the state with the index after it,
// so that the next call resumes there. If entry 4 fits, 5 is stored. find_first and find_next
// share this and differ in the error they report when nothing is left.
int continue_search(find_data* area, search_state s, int error_when_none) {
    if (s.directory_id >= machine.dos.directories.size()) return DOS_ERROR_NO_MORE_FILES;
    const fs_node* directory = machine.dos.directories[s.directory_id];
    for (size_t i = s.next_index; i < directory->entries.size(); ++i) {
        const fs_node& entry = *directory->entries[i];
        if (!attributes_admit(entry.attribute, s.attributes)) continue;
        if (!template_matches(s.pattern, entry_fcb(entry.name))) continue;
        s.next_index = static_cast<uint16_t>(i + 1);
        store_search(area, s);
        fill_find_data(area, entry);
        return 0;
    }
    // The state is stored after a search without a result too, so a find_next on this area starts
    // at the end of the list and does not deliver anything twice.
    s.next_index = static_cast<uint16_t>(directory->entries.size());
    store_search(area, s);
    return error_when_none;
}

}  // namespace
}  // namespace pc

void set_find_data_area(find_data* area) {
    service(cost::DOS_CALL);
    machine.dos.dta = area;
}

int find_first(const char* pattern, uint8_t attributes) {
    service(cost::DOS_CALL + cost::DIRECTORY_SEARCH);
    find_data* area = machine.dos.dta;
    if (area == nullptr) {
        fault("find_first before set_find_data_area");
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    // The last part is the pattern and the parts before it must be directories. Wildcards in those
    // are refused by dos_name, so "A*\B.TXT" ends as path not found. Failures up to the search
    // itself leave the area untouched.
    parsed_path path;
    if (!parse_path(pattern, path) || path.parts.empty() || path.trailing_separator)
        return DOS_ERROR_PATH_NOT_FOUND;
    int error = 0;
    drive_state* drive = drive_for(path, error);
    if (drive == nullptr) return error;
    const fs_node* directory = walk_directories(*drive, path, path.parts.size() - 1);
    if (directory == nullptr) return DOS_ERROR_PATH_NOT_FOUND;
    search_state s{};
    if (!search_template(path.parts.back(), s.pattern)) return DOS_ERROR_FILE_NOT_FOUND;
    s.drive = static_cast<uint8_t>(path.drive + 1);
    s.attributes = attributes;
    s.directory_id = directory->directory_id;
    s.magic = FIND_MAGIC;
    s.generation = search_generation;
    return continue_search(area, s, DOS_ERROR_FILE_NOT_FOUND);
}

int find_next() {
    service(cost::DOS_CALL + cost::DIRECTORY_SEARCH);
    find_data* area = machine.dos.dta;
    if (area == nullptr) {
        fault("find_next before set_find_data_area");
        return DOS_ERROR_NO_MORE_FILES;
    }
    // Everything the search needs comes from the area, so a program can set another area, run a
    // second search to its end, set the first one again and go on where it was.
    const search_state s = load_search(area);
    // The directory's sectors are in DOS's buffers since find_first: no disk access.
    if (s.magic != FIND_MAGIC || s.generation != search_generation) return DOS_ERROR_NO_MORE_FILES;
    return continue_search(area, s, DOS_ERROR_NO_MORE_FILES);
}
// ---- Streams -----------------------------------------------------------------------------

namespace pc {
namespace {

// Finds a stream by comparing addresses and does not look into it, so a pointer to a closed stream
// gives null here and can be reported by the caller. Standard input is kept apart from the list of
// opened files.
stream_state* owned_stream(dos_stream* stream) {
    if (stream == nullptr) return nullptr;
    dos_state& dos = machine.dos;
    if (dos.stdin_stream && &dos.stdin_stream->stream == stream) return dos.stdin_stream.get();
    for (auto& s : dos.streams)
        if (&s->stream == stream) return s.get();
    return nullptr;
}

// Standard input from the keyboard: DOS's buffered line input, with echo.
std::string read_console_line() {
    std::string line;
    for (;;) {
        // The cast keeps the character and drops the scan code. Keys without a character give 0
        // and are ignored below.
        const uint8_t ch = static_cast<uint8_t>(wait_and_take_key());
        if (ch == 0x0D) {
            console_write("\r\n", 2);
            return line + "\r\n";
        }
        if (ch == 0x08) {
            if (!line.empty()) {
                line.pop_back();
                // Steps back, overwrites the character with a blank and steps back again, as a
                // backspace alone only moves the cursor.
                console_write("\b \b", 3);
            }
        } else if (ch != 0) {
            line += static_cast<char>(ch);
            console_write(reinterpret_cast<const char*>(&ch), 1);
        }
    }
}

// Moves up to a buffer's worth of input into the buffer; returns the count.
size_t read_into_buffer(stream_state& s) {
    if (s.console) {
        // Once the end mark was typed, no further line is asked for: input from the keyboard has
        // ended until stream_rewind clears the flag.
        if (s.ended_by_eof_mark) return 0;
        machine.dos.stdin_data = read_console_line();
        s.data = &machine.dos.stdin_data;
        s.position = 0;
    }
    size_t count = 0;
    // A portion made up of nothing but carriage returns leaves the count at 0 in text mode. The
    // loop then takes the next portion, so that a count of 0 tells the caller that the input has
    // ended.
    while (count == 0 && !s.ended_by_eof_mark && s.data != nullptr && s.position < s.data->size()) {
        const size_t raw = std::min<size_t>(s.buffer.size(), s.data->size() - s.position);
        service(cost::FILE_READ_CALL + raw * cost::FILE_READ_BYTE);
        for (size_t i = 0; i < raw; ++i) {
            const uint8_t c = static_cast<uint8_t>((*s.data)[s.position]);
            if (s.text_mode && c == 0x1A) {
                s.ended_by_eof_mark = true;
                break;
            }
            // The position counts bytes of the source, not of the buffer: in text mode "a", CR, LF
            // moves it by 3 and delivers 2 bytes. The end mark itself is not passed.
            ++s.position;
            if (s.text_mode && c == 0x0D) continue;
            s.buffer[count++] = c;
        }
    }
    return count;
}

}  // namespace
}  // namespace pc

dos_stream* stream_open(const char* name) {
    service(cost::DOS_CALL + cost::FILE_OPEN);
    int error = 0;
    const fs_node* file = file_to_open(name, error);
    // The limit is checked only for a file that can be opened, so a missing file reports its own
    // error even when all streams are in use. Standard input is not in the list and does not
    // count.
    if (file != nullptr && machine.dos.streams.size() >= MAX_STREAMS) {
        file = nullptr;
        error = DOS_ERROR_TOO_MANY_OPEN_FILES;
    }
    if (file == nullptr) {
        machine.dos.open_error = dos_open_error_text(error);
        return nullptr;
    }
    auto state = std::make_unique<stream_state>();
    state->data = &file->data;
    // The stream reads the file's text in place and remembers its rewrite count as of now;
    // stream_changed compares against both.
    state->file = file;
    state->rewrites_seen = file->rewrites;
    state->stream.next = state->stream.end = state->buffer.data();
    state->stream.machine = state.get();
    machine.dos.streams.push_back(std::move(state));
    // Each state is held by pointer, so the address handed out stays good while other streams are
    // opened and closed. It ends with stream_close.
    return &machine.dos.streams.back()->stream;
}

// Appends the raw bytes to the output, carriage returns and end marks included, without opening a
// stream; a null name means standard input. Returns -1 after an open error, whose text
// stream_open_error then gives.
int copy_input_to_output(const char* name) {
    service(cost::DOS_CALL + cost::FILE_OPEN);
    const std::string* data = machine.dos.stdin_stream->data;
    if (name != nullptr) {
        int error = 0;
        const fs_node* file = file_to_open(name, error);
        if (file == nullptr) {
            machine.dos.open_error = dos_open_error_text(error);
            return -1;
        }
        data = &file->data;
    }
    if (data == nullptr) return 0;  // the keyboard: nothing to copy
    service(data->size() * cost::FILE_WRITE_BYTE);
    machine.dos.stdout_text += *data;
    return 0;
}

void stream_copy_to_output(dos_stream* stream, output_filter filter, void* state) {
    // Takes the input from its first byte, whatever has been read from the stream before, and
    // leaves the reading position alone.
    const stream_state* s = owned_stream(stream);
    if (s == nullptr || s->data == nullptr) return;
    // Room for the whole text at once and for what the end brings out.
    std::vector<uint8_t> out(OUTPUT_FILTER_GROWTH * s->data->size() + 2 * OUTPUT_FILTER_SLACK);
    size_t n = filter(state, reinterpret_cast<const uint8_t*>(s->data->data()), s->data->size(),
                      out.data());
    // The call with no input tells the filter that the text has ended, so it can give out what it
    // held back. Its output goes right behind that of the first call, which is why the buffer has
    // room for the slack twice.
    n += filter(state, nullptr, 0, out.data() + n);
    write_stdout(reinterpret_cast<const char*>(out.data()), n);
}

const char* stream_open_error() {
    return machine.dos.open_error;
}

dos_stream* stream_stdin() {
    return &machine.dos.stdin_stream->stream;
}

bool stdin_is_file() {
    service(cost::DOS_CALL);
    return machine.dos.stdin_is_file;
}

int stream_fill(dos_stream* stream) {
    stream_state* s = owned_stream(stream);
    if (s == nullptr) {
        fault("stream_fill on a stream the machine does not know (closed?)");
        return -1;
    }
    service(cost::DOS_CALL);
    // Called when the buffer is used up: whatever lies unread between next and end is overwritten.
    const size_t count = read_into_buffer(*s);
    s->stream.next = s->buffer.data();
    s->stream.end = s->buffer.data() + count;
    if (count == 0) {
        s->stream.at_end = true;
        return -1;
    }
    // The first byte is handed over at once and counts as read, so a fill of 100 bytes leaves 99
    // in the buffer. At the end of input the buffer stays empty and -1 is returned.
    return *s->stream.next++;
}

void stream_rewind(dos_stream* stream) {
    service(cost::DOS_CALL);
    stream_state* s = owned_stream(stream);
    if (s == nullptr) {
        fault("stream_rewind on a stream the machine does not know");
        return;
    }
    s->position = 0;
    s->ended_by_eof_mark = false;
    // After a rewind the whole file is read anew, so earlier rewrites are no longer news. Without
    // this, stream_changed would go on answering that the file was replaced.
    if (s->file != nullptr) s->rewrites_seen = s->file->rewrites;
    s->stream.at_end = false;
    s->stream.next = s->stream.end = s->buffer.data();
}

// Another program's appends and rewrites (pc_other_program) are what can
// change a file; standard input is the console or data given once.
stream_change stream_changed(dos_stream* stream) {
    service(cost::DOS_CALL);
    stream_state* s = owned_stream(stream);
    if (s == nullptr || s->file == nullptr) return stream_change::none;
    // A file shorter than what was already taken from it cannot be a continuation, so it counts as
    // replaced. That answer repeats until stream_rewind takes over the new count.
    if (s->file->rewrites != s->rewrites_seen || s->data->size() < s->position) {
        return stream_change::replaced;
    }
    if (s->data->size() == s->position) return stream_change::none;
    // With 100 bytes read and 20 appended, the size of 120 is past the position. Clearing the end
    // mark lets reading go on, and the next stream_fill brings the 20 new bytes.
    s->stream.at_end = false;
    return stream_change::grown;
}

uint32_t stream_size(dos_stream* stream) {
    service(cost::DOS_CALL);
    stream_state* s = owned_stream(stream);
    // Keyboard input has no size known in advance and gives 0, as an empty file does. For files
    // the size is in raw bytes.
    if (s == nullptr || s->console || s->data == nullptr) return 0;
    return static_cast<uint32_t>(s->data->size());
}

// The emulated DOS holds every input whole.
bool stream_would_wait(dos_stream*) {
    service(cost::DOS_CALL);
    return false;
}

// The emulated DOS holds every input whole: idle reading goes to its end.
bool stream_idle_reading_ends(dos_stream*) {
    return false;
}

// The emulated DOS keeps no input aside: it ends only where its source does.
bool stream_cut_short(const dos_stream*) {
    return false;
}

// A file set up as converted double-byte text; standard input never is.
bool stream_double_cells(const dos_stream* stream) {
    // Uses the link back to the state that was set when the stream was made, without a search
    // through the list and without a cost in time. The stream must therefore still be open.
    const auto* state = static_cast<const stream_state*>(stream->machine);
    return state->file != nullptr && state->file->double_cells;
}

void stream_close(dos_stream* stream) {
    service(cost::DOS_CALL);
    // Standard input belongs to the machine for the whole run; closing it is accepted and has no
    // effect.
    if (machine.dos.stdin_stream && stream == &machine.dos.stdin_stream->stream) return;
    auto& streams = machine.dos.streams;
    auto found = std::find_if(streams.begin(), streams.end(),
                              [stream](const auto& s) { return &s->stream == stream; });
    if (found == streams.end()) {
        fault("stream_close on a stream that is not open");
        return;
    }
    // Frees the state together with the dos_stream inside it, so the caller's pointer is dead from
    // here on. The file's text belongs to the tree and stays.
    streams.erase(found);
}
