// A private HOME with no XDG variables, removed afterwards, so a test sees
// the folders exactly as a user with a fresh home would.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TempHome {
  public:
    TempHome() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "parlora-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        for (const char* var : kXdgVars) ::unsetenv(var);
        ::setenv("HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return path_; }

  private:
    static constexpr const char* kXdgVars[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                               "XDG_DOWNLOAD_DIR"};
    std::string path_;
};
