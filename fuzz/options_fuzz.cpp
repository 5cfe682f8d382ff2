// The option reader: random TAVO values and command lines.
//
// Each word of the command line lives in a heap block of its own size and
// TAVO's value in the machine's environment, so a read or a write past
// either is caught. Afterwards every setting must lie in the range its
// options can give, the screen's size must be the BIOS's, the result and the
// kept file name must follow from the words, and the machine must have
// noticed nothing wrong.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "fuzz_input.h"
#include "fuzz_machine.h"
#include "options_format.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "screen/video_setup.h"
#include "start/options.h"
#include "text/file_record.h"

namespace {

constexpr uint16_t COLOUR_MOST = 0xFF;
constexpr uint16_t WIDTH_LEAST = 2;
constexpr size_t TITLE_MOST = 255 - 10;

std::string describe(const std::string& tavo, bool tavo_set,
                     const std::vector<std::string>& words) {
    std::string text = tavo_set ? "TAVO=" + fuzz_shown(tavo) : "TAVO not set";
    text += "\ncommand line:";
    for (const std::string& word : words) text += " [" + fuzz_shown(word) + "]";
    return text;
}

// The word that must be kept as the file name: the last one on the command
// line that begins no option, is "-" (standard input) or comes after the
// first "--", which ends the options.
const char* expected_file_name(const std::vector<std::unique_ptr<char[]>>& words) {
    const char* name = nullptr;
    bool options_ended = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const char* word = words[i].get();
        if (!options_ended && std::strcmp(word, "--") == 0) {
            options_ended = true;
        } else if (options_ended || !begins_option(word[0]) || std::strcmp(word, "-") == 0) {
            name = word;
        }
    }
    return name;
}

// True when a word of TAVO begins no option: the reading must stop there.
bool tavo_holds_a_name(const std::string& tavo) {
    const std::string kept = tavo.substr(0, TAVO_BUFFER_BYTES - 1);
    bool at_word_start = true;
    for (const char c : kept) {
        const bool separator = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (at_word_start && !separator && !begins_option(c)) return true;
        at_word_start = separator;
    }
    return false;
}

void check_settings(const std::string& detail) {
    const uint16_t colours[] = {
        settings.text_attr,  settings.prompt_attr, settings.status_attr, settings.title_attr,
        settings.caret_attr, settings.mark_attr,   settings.frame_attr,  settings.entry_attr,
        settings.drive_attr, settings.select_attr,
    };
    for (const uint16_t colour : colours) {
        if (colour > COLOUR_MOST) fuzz_failure("a colour setting is wider than one byte", detail);
    }
    if (settings.scroll_wait < -1) fuzz_failure("scroll_wait is below -1", detail);
    if (settings.no_file_mode > 2) fuzz_failure("no_file_mode is not 0, 1 or 2", detail);
    if (settings.raw_controls > 1) fuzz_failure("raw_controls is not 0 or 1", detail);
    if (settings.window_width < WIDTH_LEAST || settings.window_width > screen_cols)
        fuzz_failure("window_width is outside 2..screen columns", detail);
    if (screen_cols != bios_columns() || screen_rows != bios_last_row() + 1)
        fuzz_failure("screen_cols or screen_rows differ from the BIOS", detail);
    if (program_mode != -1 && (program_mode < 1 || program_mode > 0x7F))
        fuzz_failure("program_mode is no video mode", detail);
}

void run_options(const options_run& run, const std::string& tavo,
                 const std::vector<std::string>& command_line) {
    pc_config config = fuzz_machine_config();
    config.dosv = run.dosv;
    config.switch_char = run.switch_char;
    if (run.narrow_screen) {
        config.video_mode = 1;
        config.columns = 40;
    }
    if (run.tavo_set) config.environment.push_back("TAVO=" + tavo);
    start_machine(config);

    std::vector<std::unique_ptr<char[]>> words;
    auto add_word = [&](const std::string& text) {
        words.emplace_back(new char[text.size() + 1]);
        std::memcpy(words.back().get(), text.c_str(), text.size() + 1);
    };
    add_word("TAVO");
    for (const std::string& word : command_line) add_word(word);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.get());
    argv.push_back(nullptr);

    const std::string detail = describe(tavo, run.tavo_set, command_line);
    file_rec file{};
    const char* file_name = "(not written)";
    const int result = read_options(static_cast<int>(words.size()), argv.data(), &file, &file_name);

    if (result != OPTIONS_GO_ON && result != OPTIONS_DONE && result != OPTIONS_ERROR)
        fuzz_failure("read_options returned none of its results", detail);
    if ((result != OPTIONS_GO_ON) != (restore_screen == 0))
        fuzz_failure("restore_screen does not follow the end of the run", detail);
    if (run.tavo_set && tavo_holds_a_name(tavo) && result != OPTIONS_ERROR)
        fuzz_failure("a file name in TAVO did not end the run as an error", detail);
    if (result == 0 && file_name != expected_file_name(words))
        fuzz_failure("the kept file name is not the last name of the command line", detail);
    const bool warned = pc_stderr().find("TAVO is too long") != std::string::npos;
    if (run.tavo_set && warned != (tavo.size() > TAVO_BUFFER_BYTES - 1u))
        fuzz_failure("the warning about a long TAVO is wrong", detail);
    // -N cuts a title to the screen's columns minus 10, and no text mode
    // has more than 255 columns.
    if (file.title != nullptr && std::strlen(file.title) > TITLE_MOST)
        fuzz_failure("a title was not cut to the screen", detail);
    check_settings(detail);
    if (!pc_faults().empty()) fuzz_failure("the machine noticed a fault", pc_faults().front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader input(data, size);
    const options_run run = read_options_run(input);
    std::vector<std::string> parts = split_at_zeros(input.rest());
    const std::string tavo = parts.front();
    parts.erase(parts.begin());
    if (parts.size() > OPTION_MOST_WORDS) parts.resize(OPTION_MOST_WORDS);
    try {
        run_options(run, tavo, parts);
    } catch (const pc_run_end& end) {
        fuzz_failure("the machine ended the run", pc_end_name(end.why));
    }
    return 0;
}
