/*
 * Feeds read_options a command line made of plain strings and gathers what it left: result,
 * standard error text, file name and file record. A machine must have been started before
 * read_words; run_options does both steps, while a test that needs to look at the machine in
 * between calls them separately.
 */
#include "start/options_fixture.h"

#include "harness/machine_start.h"
#include "start/options.h"

namespace {

// The command line of the last read_words, kept alive as argv would be.
std::vector<std::vector<char>> argument_storage;
std::vector<char*> argument_vector;

}  // namespace

pc_config machine_with_tavo(const char* tavo) {
    pc_config config;
    if (tavo != nullptr) config.environment.push_back(std::string("TAVO=") + tavo);
    return config;
}

option_run read_words(const std::vector<std::string>& words) {
    argument_storage.clear();
    argument_storage.emplace_back(std::vector<char>{'T', 'A', 'V', 'O', '\0'});
    for (const std::string& word : words) {
        std::vector<char> bytes(word.begin(), word.end());
        bytes.push_back('\0');
        argument_storage.push_back(std::move(bytes));
    }
    argument_vector.clear();
    // Pointers are taken once every word is stored; they stay good after the return, until the
    // next call clears the storage.
    for (std::vector<char>& bytes : argument_storage) argument_vector.push_back(bytes.data());
    // As in a real argv, a null pointer follows the last word and is not counted.
    argument_vector.push_back(nullptr);

    option_run run;
    const char* file_name = nullptr;
    run.result = read_options(static_cast<int>(argument_storage.size()), argument_vector.data(),
                              &run.file, &file_name);
    run.stderr_text = pc_stderr();
    run.no_file_name = file_name == nullptr;
    if (file_name != nullptr) run.file_name = file_name;
    return run;
}

option_run run_options(const pc_config& config, const std::vector<std::string>& words) {
    start_options_machine(config);
    return read_words(words);
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
