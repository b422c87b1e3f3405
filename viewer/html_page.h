#pragma once
// The HTML view's page file: the markup helpers, the two page templates and
// the owner-only file that the browser loads.

#include <string>
#include <string_view>

namespace vell {

// Template A: text shown as preformatted text.
inline constexpr std::string_view page_prefix_pre =
    "<!doctype html><html><head><meta charset=\"utf-8\" /></head>"
    "<body style=\"padding:1px;margin:1px;\"><pre style=\"font:normal 12pt Arial;\">";
inline constexpr std::string_view page_suffix_pre = "</pre></body></html>";

// Template B: an item's own markup. Its htm starts right after "<html", so the
// prefix's "<html " re-forms the document's own tag, nested in the body.
inline constexpr std::string_view page_prefix_html =
    "<!doctype html><html><head><meta charset=\"utf-8\" /></head>"
    "<body style=\"padding:1px;margin:1px;font:normal 12px Arial;\"><html ";
inline constexpr std::string_view page_suffix_html = "</html></body></html>";

// "&", "<" and ">" as entities; an existing entity's "&" is escaped once too.
std::string escape_html(std::string_view text);

// prefix + data + suffix of template A (preformatted) or B.
std::string make_page(std::string_view data, bool preformatted);

// Replaces the file at path with page, readable and writable by the owner only
// (also when an earlier file had a wider mode). On failure returns false and,
// when error is given, sets it to the system's reason ("Permission denied");
// the old file, if any, is then left as it was.
bool write_page_file(const std::string& path, std::string_view page, std::string* error);

} // namespace vell
