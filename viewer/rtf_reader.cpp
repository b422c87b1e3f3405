// Over 500 lines: one single-pass reader whose lexing, control words, tables
// and output all work on the same group stack and pending run; split apart,
// each piece would need all of that state.
#include "viewer/rtf_reader.h"

#include "viewer/code_page.h"
#include "viewer/rtf_words.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vell {

namespace {

using rtf::word;

// Equality decides both when a run ends and whether a cached format fits. A new field joins the
// comparison by itself, but shows in the document only once format_of handles it.
struct char_style {
    int32_t font = -1; // -1: the document's default font
    int32_t half_points = 24;
    int32_t color = -1; // colour table index; -1: the view's own colour
    int32_t back = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    int8_t script = 0; // 1 superscript, -1 subscript
    bool operator==(const char_style&) const = default;
};

// Where a group's content goes. Inner groups inherit it, so a skipped destination silences
// everything nested in it until its closing brace.
enum class dest : uint8_t {
    text,
    skip,
    upr, // the 8-bit half of \upr, whose \ud half is read instead
    font_table,
    color_table,
};

// What a brace saves and restores. State that must outlive a group, such as the font table and the
// document's code page, belongs in the reader instead.
struct group_state {
    char_style style;
    int32_t uc = 1; // fallback characters after \u
    dest where = dest::text;
};

struct font_info {
    QString family;
    int code_page = 0; // 0: the document's
};

// Deeper groups than this are counted, not stacked: their formatting leaks to
// the enclosing group, which real documents never notice.
constexpr size_t max_stacked_groups = 1 << 18;

constexpr bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
// Gives -1 for anything but a hex digit, which is how control() notices a broken escape.
constexpr int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Walks the RTF once and writes styled text through cursor_. run() picks a handler by the next
// character, and control words end in apply(). Visible text enters by bytes() or put_char(), both
// of which call begin_run() first; raw bytes wait in bytes_ until decoded into run_, and flush()
// inserts run_ in a single style. The order pending_, then run_, then bytes_ or high_ must be kept
// or characters change places.
class reader {
public:
    reader(std::string_view rtf, QTextDocument& doc) : s_(rtf), cursor_(&doc)
    {
        stack_.reserve(64);
        // The base state stays for the whole run, since close_group refuses to pop it, so cur()
        // has something to return.
        stack_.push_back(group_state{});
    }

    void run()
    {
        // One edit block: the document settles once, not after every run.
        cursor_.beginEditBlock();
        while (pos_ < s_.size()) {
            switch (s_[pos_]) {
            case '{':
                open_group();
                ++pos_;
                break;
            case '}':
                close_group();
                ++pos_;
                break;
            case '\\': control(); break;
            // Raw line ends in the file are layout of the source, not text, and do not use up a
            // fallback character.
            case '\r':
            case '\n':
            case '\0': ++pos_; break;
            case '\t':
                ++pos_;
                if (!skipped())
                    put_char(u'\t');
                break;
            // Kept out of text_run because in the font and colour tables it ends an entry.
            case ';':
                ++pos_;
                if (!skipped())
                    semicolon();
                break;
            default: text_run(); break;
            }
        }
        finish();
        cursor_.endEditBlock();
    }

private:
    group_state& cur() { return stack_.back(); }

    // One fallback character of a \u consumed, if any is due.
    bool skipped()
    {
        // A "\*" speaks for the token right after it, so any other token cancels it.
        star_ = false;
        if (skip_ == 0)
            return false;
        --skip_;
        return true;
    }

    bool showing() { return cur().where == dest::text && !cur().style.hidden; }

    // ---- groups

    void open_group()
    {
        skip_ = 0;
        star_ = false;
        // Closing braces are matched against the uncounted-for groups first, which keeps the
        // stacked ones paired with their own braces.
        if (stack_.size() >= max_stacked_groups) {
            ++overflow_;
            return;
        }
        const group_state inner = stack_.back();
        stack_.push_back(inner);
    }

    void close_group()
    {
        skip_ = 0;
        star_ = false;
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.size() <= 1)
            return; // a stray closing brace
        // Read before the pop, after which cur() is the enclosing group.
        const dest closing = cur().where;
        stack_.pop_back();
        if (closing == dest::font_table)
            commit_font(); // an entry without its ";"
        // Acts on leaving the table itself, not a group inside it, and when a component was given
        // since the last semicolon. A table ending properly in ";" thus gains no extra entry.
        if (closing == dest::color_table && cur().where != dest::color_table && color_set_)
            commit_color();
    }

    // ---- lexing

    void text_run()
    {
        size_t end = pos_;
        while (end < s_.size()) {
            const char c = s_[end];
            if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n' || c == '\t' || c == '\0' || c == ';')
                break;
            ++end;
        }
        std::string_view chunk = s_.substr(pos_, end - pos_);
        pos_ = end;
        star_ = false;
        if (skip_ > 0) {
            const size_t n = std::min<size_t>(skip_, chunk.size());
            chunk.remove_prefix(n);
            skip_ -= uint32_t(n);
        }
        bytes(chunk);
    }

    void control()
    {
        ++pos_;
        if (pos_ >= s_.size())
            return;
        const char c = s_[pos_];
        if (is_alpha(c)) {
            control_word();
            return;
        }
        ++pos_;
        if (c == '\'') {
            // Two hex digits; a cut-off or broken \' gives no byte.
            int value = 0;
            int digits = 0;
            for (; digits < 2 && pos_ < s_.size(); ++digits) {
                const int h = hex_value(s_[pos_]);
                if (h < 0)
                    break;
                value = value * 16 + h;
                ++pos_;
            }
            // skipped() comes first so that a broken escape still uses up its place among the
            // fallback characters.
            if (skipped() || digits < 2)
                return;
            const char byte = char(value);
            bytes(std::string_view(&byte, 1));
            return;
        }
        if (c == '*') {
            if (skip_ > 0)
                --skip_;
            else
                star_ = true;
            return;
        }
        if (skipped())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}': bytes(std::string_view(&s_[pos_ - 1], 1)); break;
        case '~': put_char(0x00A0); break;
        case '-': put_char(0x00AD); break;
        case '_': put_char(0x2011); break;
        case '\t': put_char(u'\t'); break;
        case '\r':
        case '\n':
            if (showing())
                put_break(u'\n');
            break;
        default: break; // \: \| and others
        }
    }

    void control_word()
    {
        const size_t start = pos_;
        while (pos_ < s_.size() && is_alpha(s_[pos_]))
            ++pos_;
        const std::string_view name = s_.substr(start, pos_ - start);
        bool negative = false;
        // A minus sign belongs to the word only when a digit follows; in "\b-x" the hyphen is
        // text.
        if (pos_ + 1 < s_.size() && s_[pos_] == '-' && is_digit(s_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        bool has_param = false;
        int64_t value = 0;
        while (pos_ < s_.size() && is_digit(s_[pos_])) {
            has_param = true;
            // Further digits are read but no longer added, so a very long number cannot overflow;
            // the clamp below then brings it into 32 bits.
            if (value < int64_t(1) << 40)
                value = value * 10 + (s_[pos_] - '0');
            ++pos_;
        }
        // One space ends the word and is not text; a second one would be.
        if (pos_ < s_.size() && s_[pos_] == ' ')
            ++pos_;
        value = std::clamp<int64_t>(negative ? -value : value, -INT32_MAX, INT32_MAX);
        const int32_t param = int32_t(value);

        const word w = rtf::lookup(name);
        if (w == word::bin) {
            // Raw bytes follow; they may hold anything, braces included.
            const size_t n = has_param && param > 0 ? size_t(param) : 0;
            // The count comes from the document, so it is cut to what is left. The whole block
            // uses up one fallback character.
            pos_ += std::min(n, s_.size() - pos_);
            skipped();
            return;
        }
        // Saved now because skipped() clears star_.
        const bool starred = star_;
        if (skipped())
            return;
        apply(w, has_param, param, starred);
    }

    // ---- control words

    void apply(word w, bool has_param, int32_t param, bool starred)
    {
        group_state& g = cur();
        if (g.where == dest::skip)
            return;
        if (g.where == dest::upr) {
            if (w == word::ud)
                g.where = dest::text;
            return;
        }
        // Starred words are optional destinations, and those this reader does not handle are
        // skipped with their whole group.
        if (w == word::skip_dest || (starred && w != word::fonttbl && w != word::colortbl && w != word::ud)) {
            g.where = dest::skip;
            return;
        }
        // A toggle without a number means on: \b and \b1 start bold, \b0 ends it.
        const bool on = !has_param || param != 0;

        // These words return at once because they hold in every destination still being read; the
        // later switch sees just those that concern shown text.
        switch (w) {
        case word::fonttbl:
            g.where = dest::font_table;
            font_pending_ = false;
            return;
        case word::colortbl:
            g.where = dest::color_table;
            colors_.clear();
            color_set_ = false;
            color_ = QColor(0, 0, 0);
            return;
        case word::upr: g.where = dest::upr; return;
        case word::u:
            if (has_param) {
                // Signed 16-bit in the file: -1 is U+FFFF.
                const int32_t unit = param < 0 ? param + 65536 : param;
                // For example, -3913 becomes 61623, which is U+F0B7. Values that still do not fit
                // 16 bits give the replacement character.
                put_char(unit >= 0 && unit <= 0xFFFF ? char16_t(unit) : char16_t(0xFFFD));
                // Set after the character, and also in hidden text, so that the fallback is not
                // read as text of its own.
                skip_ = uint32_t(g.uc);
            }
            return;
        // The value lives in the group, so a closing brace brings back the outer count.
        case word::uc: g.uc = has_param ? std::clamp(param, 0, 64) : 1; return;
        case word::ansi: doc_cp_ = cp_windows_1252; return;
        case word::ansicpg:
            if (param > 0)
                doc_cp_ = param;
            return;
        case word::mac: doc_cp_ = 10000; return;
        case word::pc: doc_cp_ = 437; return;
        case word::pca: doc_cp_ = 850; return;
        case word::deff: deff_ = param; return;
        default: break;
        }

        if (g.where == dest::font_table) {
            font_word(w, param);
            return;
        }
        if (g.where == dest::color_table) {
            color_word(w, param);
            return;
        }

        char_style& st = g.style;
        switch (w) {
        case word::par: put_break(u'\n'); break;
        case word::line: put_break(char16_t(0x2028)); break;
        case word::cell: put_break(u'\t'); break;
        case word::row: end_row(); break;
        case word::tab: put_char(u'\t'); break;
        case word::plain: st = char_style{}; break;
        case word::b: st.bold = on; break;
        case word::i: st.italic = on; break;
        case word::ul: st.underline = on; break;
        case word::ulnone: st.underline = false; break;
        case word::strike: st.strike = on; break;
        case word::v: st.hidden = on; break;
        case word::super: st.script = on ? 1 : 0; break;
        case word::sub: st.script = on ? -1 : 0; break;
        case word::nosupersub: st.script = 0; break;
        case word::f: st.font = has_param ? param : 0; break;
        // In half-points: \fs25 is 12.5 points. Missing, zero or negative sizes return to 24,
        // which is 12 points.
        case word::fs: st.half_points = param > 0 ? std::clamp(param, 2, 3276) : 24; break;
        case word::cf: st.color = has_param ? param : 0; break;
        case word::cb:
        // Index 0 means no background here, whereas \cf0 looks up entry 0 of the colour table.
        case word::highlight: st.back = param > 0 ? param : -1; break;
        default:
            if (const char16_t c = rtf::special_char(w))
                put_char(c);
            break;
        }
    }

    void semicolon()
    {
        switch (cur().where) {
        case dest::font_table: commit_font(); break;
        case dest::color_table: commit_color(); break;
        default: bytes(";"); break;
        }
    }

    // ---- font table

    void font_word(word w, int32_t param)
    {
        switch (w) {
        case word::f:
            // A new \f also ends an entry that had no semicolon. In {\f1\fcharset204 Arial;} the
            // words set id 1 and code page 1251, "Arial" gathers as bytes, and the ";" stores it.
            commit_font();
            font_pending_ = true;
            font_id_ = param;
            font_cp_ = 0;
            font_name_.clear();
            break;
        case word::fcharset: font_cp_ = charset_code_page(param); break;
        case word::cpg:
            if (param > 0)
                font_cp_ = param;
            break;
        default: break;
        }
    }

    void commit_font()
    {
        // Both the semicolon and the closing brace call this; the flag makes the second call do
        // nothing.
        if (!font_pending_)
            return;
        font_pending_ = false;
        QString name;
        // The name is decoded at the end of the entry, once its charset is known.
        decoder_.append(name, font_name_, font_cp_ > 0 ? font_cp_ : doc_cp_);
        fonts_[font_id_] = font_info{name.trimmed(), font_cp_};
        font_name_.clear();
        // Cached formats hold resolved family names, so they are stale once the table changes.
        formats_.clear();
    }

    // ---- colour table

    void color_word(word w, int32_t param)
    {
        const int v = std::clamp(param, 0, 255);
        switch (w) {
        case word::red:
            color_.setRed(v);
            color_set_ = true;
            break;
        case word::green:
            color_.setGreen(v);
            color_set_ = true;
            break;
        case word::blue:
            color_.setBlue(v);
            color_set_ = true;
            break;
        default: break;
        }
    }

    void commit_color()
    {
        // An entry without components stays empty, to mean the view's own colour, yet keeps its
        // index: ";\red255\green0\blue0;" stores nothing at 0 and red at 1.
        colors_.push_back(color_set_ ? std::optional<QColor>(color_) : std::nullopt);
        color_ = QColor(0, 0, 0);
        color_set_ = false;
        formats_.clear();
    }

    // ---- output: text gathers in runs of one style and goes into the
    // document a run at a time. Paragraph, line and cell breaks wait until
    // text follows them, so trailing breaks add no empty lines and a row's
    // last cell adds no tab.

    int code_page_of(int32_t font)
    {
        // A font missing from the table, or one without a code page of its own, uses the
        // document's.
        const auto it = fonts_.find(font >= 0 ? font : deff_);
        return it != fonts_.end() && it->second.code_page > 0 ? it->second.code_page : doc_cp_;
    }

    void bytes(std::string_view chunk)
    {
        if (chunk.empty())
            return;
        const group_state& g = cur();
        if (g.where == dest::font_table) {
            if (font_pending_)
                font_name_.append(chunk);
            return;
        }
        if (g.where != dest::text || g.style.hidden)
            return;
        // Bytes are gathered and not decoded one by one, because a character may span escapes:
        // \'82\'a0 in code page 932 is the single character U+3042.
        begin_run(code_page_of(g.style.font));
        if (high_)
            settle_high();
        bytes_.append(chunk);
    }

    void put_char(char16_t c)
    {
        if (!showing())
            return;
        // Passing the current code page avoids a switch, as this character is already Unicode. The
        // bytes before it must then be decoded so they stay in front.
        begin_run(bytes_cp_);
        decode_bytes();
        if (QChar::isLowSurrogate(c)) {
            if (high_) {
                run_ += QChar(high_);
                run_ += QChar(c);
                high_ = 0;
            } else {
                run_ += QChar(QChar::ReplacementCharacter);
            }
            return;
        }
        settle_high();
        if (QChar::isHighSurrogate(c))
            high_ = c;
        else
            run_ += QChar(c);
    }

    void put_break(char16_t c)
    {
        if (cur().where != dest::text)
            return;
        // The unfinished half comes before the break in reading order, so it is settled into run_
        // first.
        settle_high();
        pending_ += QChar(c);
    }

    void end_row()
    {
        if (cur().where != dest::text)
            return;
        settle_high();
        // With "a\cell b\cell\row", the tab after "b" is still waiting here and is replaced by the
        // line end, giving "a", tab, "b", newline.
        if (pending_.endsWith(u'\t'))
            pending_.chop(1);
        pending_ += u'\n';
    }

    void begin_run(int code_page)
    {
        const char_style& st = cur().style;
        if (!run_open_ || !(st == run_style_)) {
            // The old run has to go out before run_style_ changes, since flush() formats it by
            // that field.
            flush();
            run_style_ = st;
            run_open_ = true;
        }
        if (code_page != bytes_cp_) {
            // The waiting bytes belong to the old code page and must be decoded before it is
            // replaced.
            decode_bytes();
            bytes_cp_ = code_page;
        }
        // Held breaks now have text after them, so they are written, in the style of that text.
        if (!pending_.isEmpty()) {
            decode_bytes();
            settle_high();
            run_ += pending_;
            pending_.clear();
        }
    }

    void decode_bytes()
    {
        if (bytes_.empty())
            return;
        decoder_.append(run_, bytes_, bytes_cp_);
        bytes_.clear();
    }

    // A high surrogate that no low one followed.
    void settle_high()
    {
        if (!high_)
            return;
        run_ += QChar(QChar::ReplacementCharacter);
        high_ = 0;
    }

    void flush()
    {
        // Leftover bytes and a lone high surrogate belong to this run's style, so they join run_
        // before it is inserted.
        decode_bytes();
        settle_high();
        if (run_.isEmpty())
            return;
        cursor_.insertText(run_, format_for(run_style_));
        run_.resize(0); // keeps the buffer for the next run
    }

    // Documents switch between a few styles over and over.
    const QTextCharFormat& format_for(const char_style& st)
    {
        for (const auto& [style, format] : formats_)
            if (style == st)
                return format;
        // New formats go in at the front, so the one dropped is the one stored longest ago. The
        // returned reference lasts until the next call or a change to the tables.
        if (formats_.size() == max_cached_formats)
            formats_.pop_back();
        formats_.emplace(formats_.begin(), st, format_of(st));
        return formats_.front().second;
    }

    // Breaks still in pending_ are dropped, as no text followed them.
    void finish() { flush(); }

    // Attributes that are off or unknown are left unset, so the view's defaults apply to them.
    QTextCharFormat format_of(const char_style& st) const
    {
        QTextCharFormat f;
        const auto font = fonts_.find(st.font >= 0 ? st.font : deff_);
        if (font != fonts_.end() && !font->second.family.isEmpty())
            f.setFontFamilies(QStringList{font->second.family});
        f.setFontPointSize(st.half_points / 2.0);
        if (st.bold)
            f.setFontWeight(QFont::Bold);
        if (st.italic)
            f.setFontItalic(true);
        if (st.underline)
            f.setFontUnderline(true);
        if (st.strike)
            f.setFontStrikeOut(true);
        if (st.script)
            f.setVerticalAlignment(st.script > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
        if (const QColor* c = color_at(st.color))
            f.setForeground(*c);
        if (const QColor* c = color_at(st.back))
            f.setBackground(*c);
        return f;
    }

    const QColor* color_at(int32_t index) const
    {
        // Covers -1, an index past the table and an entry left empty; callers then set no colour.
        // The pointer refers into colors_ and is for immediate use.
        if (index < 0 || size_t(index) >= colors_.size() || !colors_[size_t(index)])
            return nullptr;
        return &*colors_[size_t(index)];
    }

    // A view, not a copy: the caller's text has to outlive the reader.
    std::string_view s_;
    size_t pos_ = 0;
    std::vector<group_state> stack_;
    size_t overflow_ = 0;
    uint32_t skip_ = 0; // fallback characters still to skip after \u
    bool star_ = false; // "\*" seen: an unknown destination follows

    int doc_cp_ = cp_windows_1252;
    int32_t deff_ = 0;
    std::unordered_map<int32_t, font_info> fonts_;
    bool font_pending_ = false;
    int32_t font_id_ = 0;
    int font_cp_ = 0;
    std::string font_name_;
    std::vector<std::optional<QColor>> colors_;
    QColor color_{0, 0, 0};
    bool color_set_ = false;

    QTextCursor cursor_;
    code_page_decoder decoder_;
    static constexpr size_t max_cached_formats = 16;
    std::vector<std::pair<char_style, QTextCharFormat>> formats_;
    char_style run_style_;
    bool run_open_ = false;
    QString run_;
    std::string bytes_;
    // The code page of what is waiting in bytes_; begin_run() changes it after decoding those
    // bytes.
    int bytes_cp_ = cp_windows_1252;
    QString pending_;
    // A high surrogate waiting for its low half, or 0. While it is set bytes_ is empty: put_char()
    // decodes before storing it and bytes() settles it before adding more.
    char16_t high_ = 0;
};

} // namespace

// Turning undo off drops the document's earlier history and keeps the inserted runs from being
// recorded; the previous setting is put back at the end.
void read_rtf(std::string_view rtf, QTextDocument& doc)
{
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    reader(rtf, doc).run();
    doc.setUndoRedoEnabled(undo);
}

} // namespace vell
