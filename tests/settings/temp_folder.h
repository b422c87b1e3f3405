/*
 * Creates a uniquely named folder when a TempFolder is constructed and deletes the whole tree when
 * it is destroyed, so paths from it are of use only during its lifetime. The two free functions
 * write and read files in binary mode, so CRLF and LF reach a test unchanged.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with its
// content at the end of a test, and helpers for exact file bytes.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <cstdlib>

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vell-settings-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void put_file(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
