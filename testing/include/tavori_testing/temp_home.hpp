#pragma once
// HOME pointed at a fresh temporary folder while the object lives, so code
// that keeps files below the home folder (the settings document) writes only
// there; the old value comes back and the folder is removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tavori_testing {

class TempHome {
  public:
    explicit TempHome(const std::string& prefix = "tavori_test") {
        if (const char* home = ::getenv("HOME")) saved_ = home;
        std::string pattern = "/tmp/" + prefix + ".XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        if (!path_.empty()) ::setenv("HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        if (saved_)
            ::setenv("HOME", saved_->c_str(), 1);
        else
            ::unsetenv("HOME");
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // Empty when no folder could be made (HOME is then left as it was).
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::optional<std::string> saved_;
};

}  // namespace tavori_testing
