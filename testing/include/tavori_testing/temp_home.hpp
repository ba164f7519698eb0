#pragma once
// HOME pointed at a fresh temporary folder while the object lives, so code
// that keeps files below the home folder (the settings document) writes only
// there; the old value comes back and the folder is removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavori_testing/temp_dir.hpp"

namespace tavori_testing {

class TempHome {
  public:
    explicit TempHome(std::string_view prefix = "tavori_test") : folder_(prefix) {
        if (const char* home = ::getenv("HOME")) saved_ = home;
        if (!path().empty()) ::setenv("HOME", path().c_str(), 1);
    }
    ~TempHome() {
        if (saved_)
            ::setenv("HOME", saved_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // Empty when no folder could be made (HOME is then left as it was).
    const std::filesystem::path& path() const { return folder_.path(); }

  private:
    TempDir folder_;
    std::optional<std::string> saved_;
};

}  // namespace tavori_testing
