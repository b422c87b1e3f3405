#pragma once
// The program's own RTF reader: enough of RTF to show what other programs put
// on the clipboard (text, character formatting, fonts, colours, code pages,
// Unicode, tables as tab-separated rows), skipping everything else.

#include <string_view>

class QTextDocument;

namespace vell {

// Replaces doc's content with the text of rtf. Never fails: malformed input
// gives a best-effort document. Time and memory are linear in the input;
// nesting depth is bounded by an explicit stack, not by recursion.
void read_rtf(std::string_view rtf, QTextDocument& doc);

} // namespace vell
