#pragma once
// The RTF control words that the reader acts on.

#include <cstdint>
#include <string_view>

namespace vell::rtf {

enum class word : uint8_t {
    unknown,
    skip_dest, // a destination whose content is never shown
    fonttbl,
    colortbl,
    upr,
    ud,
    par,
    line,
    tab,
    cell,
    row,
    plain,
    b,
    i,
    ul,
    ulnone,
    strike,
    v,
    super,
    sub,
    nosupersub,
    f,
    fs,
    cf,
    cb,
    highlight,
    u,
    uc,
    bin,
    ansi,
    ansicpg,
    mac,
    pc,
    pca,
    deff,
    fcharset,
    cpg,
    red,
    green,
    blue,
    emdash,
    endash,
    bullet,
    lquote,
    rquote,
    ldblquote,
    rdblquote,
    emspace,
    enspace,
    qmspace,
    zwj,
    zwnj,
    zwbo,
    ltrmark,
    rtlmark,
};

// The word for a control word's name; word::unknown for any other name.
word lookup(std::string_view name);

// The character that a named-character word such as \emdash stands for; 0
// for other words.
char16_t special_char(word w);

} // namespace vell::rtf
