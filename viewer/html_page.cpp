#include "viewer/html_page.h"

#include "core/temp_file.h"

#include <cerrno>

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

bool write_page_file(const std::string& path, std::string_view page, std::string* error)
{
    // A fresh file renamed over the old one: the page never lands in whatever
    // an existing name links to, and the mode is the owner-only one it was
    // created with, whatever the old file's mode was.
    TempFile tmp(path);
    if (tmp.create() && tmp.write_all(page) && tmp.close() && tmp.rename_to(path))
        return true;
    if (error)
        *error = error_text(errno);
    return false;
}

} // namespace vell
