// A temporary directory for a test's files, removed with everything in it at
// the end. It lies in TMPDIR (else /tmp) and can be entered by any user, as
// the cases that run the pager as an unprivileged user need.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class scratch_directory {
  public:
    scratch_directory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tavo-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        chmod(path_.c_str(), 0755);
    }
    ~scratch_directory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    // Empty when no directory could be made.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string path = file(name);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

  private:
    std::string path_;
};
