#include "viewer/html_page.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vell {

std::string escape_html(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string make_page(std::string_view data, bool preformatted)
{
    const std::string_view prefix = preformatted ? page_prefix_pre : page_prefix_html;
    const std::string_view suffix = preformatted ? page_suffix_pre : page_suffix_html;
    std::string page;
    page.reserve(prefix.size() + data.size() + suffix.size());
    page.append(prefix).append(data).append(suffix);
    return page;
}

std::string page_file_path(std::string_view app_dir)
{
    std::string path(app_dir);
    path.append(page_file_name);
    return path;
}

namespace {

// A uniquely named file beside the target; removed again unless kept.
class temp_file {
public:
    explicit temp_file(std::string pattern) : name_(std::move(pattern)) {}
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    ~temp_file()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (created_ && !kept_)
            ::unlink(name_.c_str());
    }
    bool create() // mode 0600
    {
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
        created_ = fd_ >= 0;
        return created_;
    }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void keep() { kept_ = true; }

private:
    std::string name_;
    int fd_ = -1;
    bool created_ = false;
    bool kept_ = false;
};

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

bool write_page_file(const std::string& path, std::string_view page, std::string* error)
{
    // A fresh file renamed over the old one: the page never lands in whatever
    // an existing name links to, and the mode is the owner-only one it was
    // created with, whatever the old file's mode was.
    temp_file tmp(path + ".XXXXXX");
    if (tmp.create() && write_all(tmp.fd(), page) && tmp.close()
        && ::rename(tmp.name().c_str(), path.c_str()) == 0) {
        tmp.keep();
        return true;
    }
    if (error)
        *error = std::strerror(errno);
    return false;
}

} // namespace vell
