#pragma once
// 8-bit text in Windows code pages, as RTF documents name them.

#include <QString>
#include <QStringDecoder>
#include <memory>
#include <string_view>
#include <vector>

namespace vell {

inline constexpr int cp_windows_1252 = 1252;
inline constexpr int cp_symbol = 42;

// One byte of Windows-1252 (the five unassigned ones as the C1 controls).
char16_t cp1252_char(unsigned char b);

// A list caption for display: UTF-8, except that each byte that is not part
// of valid UTF-8 is read as Windows-1252 (captions from files made on such a
// system). The bytes themselves are never changed.
QString caption_to_display(std::string_view caption);

// The code page of an RTF \fcharset value; 0 for "the document's own".
int charset_code_page(int charset);

// Appends bytes decoded in a code page to out. Code pages that Qt cannot name
// are read as Windows-1252. Keeps one decoder per code page it has seen.
class code_page_decoder {
public:
    void append(QString& out, std::string_view bytes, int code_page);

private:
    QStringDecoder* decoder(int code_page);

    struct cached {
        int code_page;
        std::unique_ptr<QStringDecoder> decoder; // null: Qt has none
    };
    std::vector<cached> cache_;
};

} // namespace vell
