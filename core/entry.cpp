/*
 * Stores a clipboard item as raw blocks and hands out its text, markup and caption without a
 * second copy where it can. The setters compare a value with the blocks and, on a match, record
 * just a length or an offset, which the getters turn back into a view; a mismatch is copied into
 * the optional owned struct. Blocks and flags must be in place before the setters run, and the
 * caption comes last because it is compared with lines built from the text. The remaining
 * functions fill terminated blocks, hash text, and convert dates and encodings.
 */
#include "core/entry.h"
#include "core/html_format.h"
#include "core/text_digest.h"

#include <QString>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <zlib.h>

// The wide views reinterpret block bytes as char16_t without swapping; a big-endian host would
// read the bytes 41 00 as 0x4100 instead of 'A'.
static_assert(std::endian::native == std::endian::little, "blocks hold UTF-16LE in host order");

namespace vell {

// The views are kept as offsets and lengths, not pointers, so copying the numbers is enough for
// them to refer to this object's own blocks.
entry::entry(const entry& other)
    : txt_mem(other.txt_mem), htm_mem(other.htm_mem), rtf_mem(other.rtf_mem), time(other.time), hash(other.hash),
      txt_ok(other.txt_ok), htm_ok(other.htm_ok), rtf_ok(other.rtf_ok), caption_form_(other.caption_form_),
      txt_units_(other.txt_units_), htm_at_(other.htm_at_), htm_len_(other.htm_len_), txt_own_(other.txt_own_),
      htm_own_(other.htm_own_), own_(other.own_ ? std::make_unique<owned>(*other.own_) : nullptr)
{
}

entry& entry::operator=(const entry& other)
{
    // Copies first and then move-assigns, so a failed allocation leaves this item as it was.
    if (this != &other)
        *this = entry(other);
    return *this;
}

entry::~entry() = default;

entry::owned& entry::own()
{
    if (!own_)
        own_ = std::make_unique<owned>();
    return *own_;
}

void entry::drop_own_if_unused()
{
    // An empty given caption needs no storage, since caption_of returns an empty string when own_
    // is null.
    if (own_ && !txt_own_ && !htm_own_ && (caption_form_ != caption_form::given || own_->caption.empty()))
        own_.reset();
}

std::u16string_view entry::txt() const
{
    // A moved-from item can still have txt_own_ set while own_ is null, because the defaulted move
    // copies the flag but empties the pointer.
    if (txt_own_)
        return own_ ? std::u16string_view(own_->txt) : std::u16string_view();
    size_t units = txt_mem.size() / 2;
    // Blocks come from operator new, aligned for char16_t.
    return {reinterpret_cast<const char16_t*>(txt_mem.data()), std::min<size_t>(txt_units_, units ? units - 1 : 0)};
}

std::string_view entry::htm() const
{
    if (htm_own_)
        return own_ ? std::string_view(own_->htm) : std::string_view();
    // Also catches an empty block, for which size() - 1 below would wrap around. Past this test
    // htm_at_ is at most size() - 1, so substr cannot throw.
    if (htm_at_ >= htm_mem.size())
        return {};
    return std::string_view(htm_mem.data(), htm_mem.size() - 1).substr(htm_at_, htm_len_);
}

void entry::set_txt(std::u16string_view text)
{
    std::u16string_view mine = block_wide_text(txt_mem);
    // The pointer test skips the comparison when the caller passes the block's own view. Text
    // longer than 32 bits can count is copied, as txt_units_ could not hold its length.
    bool same = text.size() == mine.size() && mine.size() <= UINT32_MAX &&
                (text.data() == mine.data() || std::equal(text.begin(), text.end(), mine.begin()));
    if (same) {
        txt_units_ = uint32_t(mine.size());
        txt_own_ = false;
        if (own_)
            own_->txt = {};
        drop_own_if_unused();
    } else {
        own().txt.assign(text);
        txt_own_ = true;
        txt_units_ = 0;
    }
}

void entry::set_htm(std::string_view markup)
{
    std::string_view text = block_ansi_text(htm_mem);
    std::string_view at;
    if (!markup.empty() && markup.data() >= text.data() && markup.data() + markup.size() <= text.data() + text.size())
        at = markup; // already a slice of the block
    else if (!markup.empty())
        at = markup_in_block(text, markup);
    const bool fits = text.size() <= UINT32_MAX;
    if (fits && (markup.empty() || at.data())) {
        htm_at_ = markup.empty() ? 0 : uint32_t(at.data() - text.data());
        htm_len_ = uint32_t(at.size());
        htm_own_ = false;
        if (own_)
            own_->htm = {};
        drop_own_if_unused();
    } else {
        own().htm.assign(markup);
        htm_own_ = true;
        htm_at_ = htm_len_ = 0;
    }
}

// The forms are tried by building the lines and comparing. Once one matches, later changes to the
// flags or the text also change what caption_of returns. With HTML and the text "hi", the caption
// "H:hi" is stored as the history form and takes no string.
void entry::set_caption(std::string_view caption)
{
    if (caption.empty())
        caption_form_ = caption_form::given;
    else if (caption == history_caption(*this))
        caption_form_ = caption_form::history;
    else if (caption == paste_caption(*this))
        caption_form_ = caption_form::paste;
    else {
        caption_form_ = caption_form::given;
        own().caption.assign(caption);
        return;
    }
    if (own_)
        own_->caption = {};
    drop_own_if_unused();
}

std::string caption_of(const entry& e)
{
    switch (e.caption_form_) {
    case entry::caption_form::history: return history_caption(e);
    case entry::caption_form::paste: return paste_caption(e);
    case entry::caption_form::given: break;
    }
    return e.own_ ? e.own_->caption : std::string();
}

std::string history_caption(const entry& e)
{
    std::string out;
    if (e.htm_ok && e.rtf_ok)
        out = "A";
    else if (e.htm_ok)
        out = "H";
    else if (e.rtf_ok)
        out = "R";
    // Text alone gives ":hi", with no letter before the colon. Limiting the conversion to
    // caption_source_bytes keeps the cost of a caption independent of the length of the text.
    if (e.txt_ok)
        out += ":" + make_caption_text(utf8_prefix(e.txt(), caption_source_bytes));
    return out;
}

std::string paste_caption(const entry& e)
{
    return "\xE2\x80\xA2 " + make_caption_text(utf8_prefix(e.txt(), caption_source_bytes)); // "• "
}

void clear_entry(entry& e, bool /*keep_blocks*/)
{
    e = entry{};
    // Must follow the assignment, which sets time back to 0.
    e.time = now_time();
}

static block terminated(const char* data, size_t n, size_t zero_width)
{
    // The block is zero-filled, so the terminator is already there after the copy; memcpy is
    // skipped for n = 0, when data may be null.
    block b(n + zero_width, 0);
    if (n)
        std::memcpy(b.data(), data, n);
    return b;
}

bool copy_wide_limited(std::u16string_view source, block& out, bool ignore_limit, int32_t max_str)
{
    size_t n = first_zero_unit(source.data(), source.size());
    // Counts units with the terminator: for max_str 1, a text of 1048575 units passes and one of
    // 1048576 is refused.
    if (!ignore_limit && int64_t(n) + 1 > size_limit(max_str)) {
        out.clear();
        return false;
    }
    out = terminated(reinterpret_cast<const char*>(source.data()), n * 2, 2);
    return true;
}

bool copy_wide_limited_bytes(std::string_view source, block& out, bool ignore_limit, int32_t max_str)
{
    // An odd last byte is ignored: 5 bytes without a zero unit count as 2 units.
    size_t n = first_zero_unit(source);
    if (!ignore_limit && int64_t(n) + 1 > size_limit(max_str)) {
        out.clear();
        return false;
    }
    out = terminated(source.data(), n * 2, 2);
    return true;
}

bool copy_ansi_limited(std::string_view source, block& out, bool ignore_limit, int32_t max_str)
{
    const void* z = std::memchr(source.data(), 0, source.size());
    size_t n = z ? size_t(static_cast<const char*>(z) - source.data()) : source.size();
    if (!ignore_limit && int64_t(n) + 1 > size_limit(max_str)) {
        out.clear();
        return false;
    }
    out = terminated(source.data(), n, 1);
    return true;
}

std::string_view to_global_block(const block& data, int32_t length)
{
    size_t n = std::min(data.size(), size_t(std::max(length, 0)));
    return {data.data(), n};
}

std::string make_caption_text(std::string_view text)
{
    // One byte less than callers supply, so a source of 201 bytes shows that the text was cut and
    // earns the ellipsis, while 200 bytes are shown in full.
    constexpr size_t limit = caption_source_bytes - 1;
    size_t n = std::min(text.size(), limit);
    if (text.size() > limit) {
        // Never cut a UTF-8 sequence: back off to its first byte.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::string out;
    out.reserve(n + 3);
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        // Dropping CR makes a CR LF pair one space: "a\r\nb" becomes "a b".
        if (c == '\r')
            continue;
        out.push_back(c == '\n' || c == '\t' ? ' ' : c);
    }
    if (text.size() > limit)
        out += "\xE2\x80\xA6"; // …
    return out;
}

void build_crc_table()
{
    // zlib carries the table of the same reflected polynomial (0xEDB88320).
    (void)get_crc_table();
}

uint32_t crc_feed(uint32_t crc, std::string_view s)
{
    // zlib takes at most uInt bytes per call.
    while (!s.empty()) {
        size_t chunk = std::min<size_t>(s.size(), 1u << 30);
        crc = uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(s.data()), chunk));
        s.remove_prefix(chunk);
    }
    return crc;
}

uint32_t text_hash(std::string_view s)
{
    return text_hash_parts({s});
}

uint32_t text_hash_parts(std::initializer_list<std::string_view> parts)
{
    return text_hash_parts(0, parts);
}

uint32_t text_hash_parts(uint32_t crc, std::initializer_list<std::string_view> parts)
{
    for (auto p : parts)
        crc = crc_feed(crc, p);
    static const char zero = 0;
    // The closing zero byte is fed once, after the last part, so {"ab", "c"} and {"a", "bc"} hash
    // alike.
    return crc_feed(crc, std::string_view(&zero, 1));
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
static int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before. For 1970-01-01 this gives y = 1969, yoe = 369, doy = 306
    // and doe = 135080, and the result is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

static void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year does not
    // spill into the next one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Works out to -25569; subtracting it moves day counts from 1970 to the 1899 base.
static const int64_t epoch_1899 = days_from_civil(1899, 12, 30);

double make_time(int year, int month, int day, int hour, int minute, int second, int msec)
{
    double days = double(days_from_civil(year, unsigned(month), unsigned(day)) - epoch_1899);
    // The time of day becomes the fraction: 1970-01-01 06:00 gives 25569.25.
    return days + (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

double now_time()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t tt = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&tt, &tm);
    // std::tm stops at seconds, so the milliseconds come from the clock itself.
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return make_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

std::string time_text(double t)
{
    if (!std::isfinite(t) || std::fabs(t) > 1e8)
        t = 0; // far outside any calendar a clip can come from
    // Rounding to whole milliseconds before splitting lets a time just short of midnight carry
    // into the next day instead of printing hour 24.
    int64_t total_ms = std::llround(t * 86400000.0);
    int64_t day = total_ms / 86400000;
    int64_t ms = total_ms % 86400000;
    // Division truncates towards zero, so times before the base date need a borrow: -0.25 becomes
    // day -1 with 64800000 ms, printed as 18:00:00, 29/12/1899.
    if (ms < 0) {
        ms += 86400000;
        --day;
    }
    int64_t y;
    unsigned m, d;
    civil_from_days(day + epoch_1899, y, m, d);
    int64_t secs = ms / 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d, %u/%02u/%lld", int(secs / 3600), int(secs / 60 % 60), int(secs % 60),
                  d, m, static_cast<long long>(y));
    return buf;
}

std::string to_8bit(std::u16string_view s)
{
    // The explicit length keeps zero units inside the text from ending it early.
    QByteArray utf8 = QStringView(s.data(), qsizetype(s.size())).toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

std::u16string from_8bit(std::string_view s)
{
    QString w = QString::fromUtf8(s.data(), qsizetype(s.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size()));
}

// Four units at a time: char_traits<char16_t>::find takes one at a time, and
// a text of many MiB is looked through several times on its way in.
static size_t first_zero_unit_at(const char* bytes, size_t count)
{
    // memcpy because the byte form may start at an odd address, where a char16_t read is not
    // allowed.
    auto unit = [bytes](size_t i) {
        char16_t u;
        std::memcpy(&u, bytes + 2 * i, 2);
        return u;
    };
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t w;
        std::memcpy(&w, bytes + 2 * i, 8);
        // Non-zero exactly when one of the four units is zero.
        if ((w - 0x0001000100010001u) & ~w & 0x8000800080008000u)
            break;
    }
    // Finds the exact unit in the group that stopped the loop above, and covers the last one to
    // three units. The mask cannot tell which unit it was: the borrow from a zero unit also flags
    // a following unit of 1.
    for (; i < count; ++i)
        if (unit(i) == 0)
            return i;
    return count;
}

size_t first_zero_unit(const char16_t* units, size_t count)
{
    return first_zero_unit_at(reinterpret_cast<const char*>(units), count);
}

size_t first_zero_unit(std::string_view utf16_bytes)
{
    return first_zero_unit_at(utf16_bytes.data(), utf16_bytes.size() / 2);
}

std::u16string_view block_wide_text(const block& b)
{
    // Too short for even one unit; the empty view has a null data().
    if (b.size() < 2)
        return {};
    // Blocks come from operator new, aligned for char16_t.
    const auto* units = reinterpret_cast<const char16_t*>(b.data());
    return {units, first_zero_unit(units, b.size() / 2)};
}

std::u16string wide_from_block(const block& b)
{
    return std::u16string(block_wide_text(b));
}

std::string_view block_ansi_text(const block& b)
{
    std::string_view all(b.data(), b.size());
    // With no zero byte, find gives npos and substr returns the whole block.
    return all.substr(0, all.find('\0'));
}

} // namespace vell
