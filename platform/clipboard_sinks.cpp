#include "platform/clipboard_sinks.h"

#include "core/html_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace vell {

namespace {

// An announced size is trusted this far for reserving memory.
constexpr size_t max_reserve = size_t(256) << 20;

} // namespace

ByteSink::ByteSink(size_t limit, bool stop_at_zero) : limit_(limit), stop_at_zero_(stop_at_zero) {}

void ByteSink::expect(size_t bytes)
{
    bytes_.reserve(std::min({bytes, limit_, max_reserve}) + 1);
}

size_t ByteSink::room() const
{
    return ended_ ? SIZE_MAX : limit_ - std::min(limit_, bytes_.size());
}

void ByteSink::raise_limit(size_t limit)
{
    limit_ = std::max(limit_, limit);
}

bool ByteSink::add(std::string_view piece)
{
    if (ended_)
        return true;
    if (stop_at_zero_) {
        if (const void* z = std::memchr(piece.data(), 0, piece.size())) {
            piece = piece.substr(0, size_t(static_cast<const char*>(z) - piece.data()));
            ended_ = true;
        }
    }
    if (piece.size() > limit_ - std::min(limit_, bytes_.size()))
        return false;
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    return true;
}

TextSink::TextSink(QStringConverter::Encoding encoding, size_t limit_units)
    // Every piece is decoded on its own: a U+FEFF at the start of a piece is
    // text, not a byte order mark.
    : decode_(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom),
      utf8_(encoding == QStringConverter::Utf8), limit_units_(limit_units)
{
}

void TextSink::expect(size_t bytes)
{
    // ASCII text: one unit per byte.
    units_.reserve((std::min({bytes, limit_units_, max_reserve}) + 1) * 2);
}

size_t TextSink::room() const
{
    if (ended_)
        return SIZE_MAX;
    // A unit comes from at most three bytes of UTF-8 (one of Latin-1), and a
    // character cut at the end of a piece from up to three more.
    const size_t units = limit_units_ - std::min(limit_units_, units_.size() / 2);
    if (!utf8_)
        return units;
    return units > (SIZE_MAX - 3) / 3 ? SIZE_MAX : units * 3 + 3;
}

bool TextSink::add(std::string_view piece)
{
    if (ended_)
        return true;
    // A zero byte is a zero unit in both encodings: the text ends there.
    if (const void* z = std::memchr(piece.data(), 0, piece.size())) {
        piece = piece.substr(0, size_t(static_cast<const char*>(z) - piece.data()));
        ended_ = true;
    }
    // A character cut between two pieces is decoded once it is whole.
    if (!carry_.empty()) {
        const size_t want = sequence_length(carry_[0]);
        const size_t take = std::min(piece.size(), want - carry_.size());
        carry_.append(piece.substr(0, take));
        piece.remove_prefix(take);
        if (carry_.size() < want && !ended_)
            return true;
        if (!decode(carry_))
            return false;
        carry_.clear();
    }
    const size_t cut = utf8_ && !ended_ ? cut_tail(piece) : 0;
    if (!decode(piece.substr(0, piece.size() - cut)))
        return false;
    carry_.assign(piece.substr(piece.size() - cut));
    return true;
}

clip_bytes TextSink::finish()
{
    decode(carry_); // an unfinished last character becomes a replacement character
    carry_.clear();
    // Bytes that did not decode cleanly would not come back the same.
    if (!utf8_ || decode_.hasError())
        digest_ = digest_text({reinterpret_cast<const char16_t*>(units_.data()), units_.size() / 2});
    units_.push_back('\0');
    units_.push_back('\0');
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i + 1 < units_.size(); i += 2)
            std::swap(units_[i], units_[i + 1]);
    }
    return std::move(units_);
}

size_t TextSink::sequence_length(char lead)
{
    const auto c = static_cast<unsigned char>(lead);
    return c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC0 && c <= 0xDF ? 2 : 1;
}

// How many bytes at the end start a character that goes on in the next piece.
size_t TextSink::cut_tail(std::string_view piece)
{
    for (size_t k = 1; k <= std::min<size_t>(3, piece.size()); ++k) {
        const char c = piece[piece.size() - k];
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
            continue;
        return sequence_length(c) > k ? k : 0;
    }
    return 0;
}

bool TextSink::decode(std::string_view bytes)
{
    if (bytes.empty())
        return true;
    // One byte order mark before the text is dropped, as QString::fromUtf8
    // drops it. Pieces come here as whole characters, so it comes whole.
    if (!std::exchange(started_, true) && utf8_ && bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        if (bytes.empty())
            return true;
    }
    if (utf8_)
        digest_.add_utf8(bytes);
    const size_t used = units_.size();
    const size_t need = used + size_t(decode_.requiredSpace(qsizetype(bytes.size()))) * 2;
    if (need > units_.capacity()) {
        // Doubling, but never far past what the limit lets the block reach.
        size_t grow = std::max(need, units_.capacity() * 2);
        if (limit_units_ < SIZE_MAX / 2 - 1)
            grow = std::min(grow, std::max(need, (limit_units_ + 1) * 2));
        units_.reserve(grow);
    }
    units_.resize(need);
    auto* begin = reinterpret_cast<QChar*>(units_.data() + used);
    QChar* end = decode_.appendToBuffer(begin, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    units_.resize(used + size_t(end - begin) * 2);
    return units_.size() / 2 <= limit_units_;
}

HtmlSink::HtmlSink(size_t limit) : limit_(limit), raw_(limit) {}

bool HtmlSink::add(std::string_view piece)
{
    if (first_) {
        // A byte order mark is told by two bytes, whatever the pieces.
        head_.append(piece);
        if (head_.size() < 2)
            return true;
        first_ = false;
        utf16_ = head_.starts_with("\xFF\xFE") || head_.starts_with("\xFE\xFF");
        if (utf16_)
            raw_.raise_limit(limit_ > (SIZE_MAX - 2) / 2 ? SIZE_MAX : limit_ * 2 + 2);
        const std::string head = std::move(head_);
        return add_bytes(head);
    }
    return add_bytes(piece);
}

bool HtmlSink::add_bytes(std::string_view piece)
{
    if (ended_)
        return true;
    // UTF-16 carries zero bytes in every ASCII unit: its zero unit is found once decoded.
    if (!utf16_) {
        if (const void* z = std::memchr(piece.data(), 0, piece.size())) {
            piece = piece.substr(0, size_t(static_cast<const char*>(z) - piece.data()));
            ended_ = true;
        }
    }
    return raw_.add(piece);
}

clip_bytes HtmlSink::finish()
{
    if (std::exchange(first_, false))
        add_bytes(std::exchange(head_, {}));
    clip_bytes raw = raw_.take();
    std::string_view bytes(raw.data(), raw.size());
    std::string utf8;
    if (utf16_ && bytes.size() >= 2) {
        QStringDecoder decode(bytes[0] == '\xFF' ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                              QStringDecoder::Flag::Stateless);
        const QByteArray b = QString(decode(QByteArrayView(bytes.data() + 2, qsizetype(bytes.size() - 2)))).toUtf8();
        utf8.assign(b.constData(), size_t(b.size()));
        bytes = utf8;
        bytes = bytes.substr(0, bytes.find('\0'));
    }
    clip_bytes out;
    append_html_format(out, bytes);
    return out;
}

std::unique_ptr<PieceSink> make_block_sink(clip_kind kind, std::string_view type, size_t limit)
{
    const size_t keep = limit > 0 ? limit - 1 : 0;
    switch (kind) {
    case clip_kind::txt:
        return std::make_unique<TextSink>(is_latin1_text(type) ? QStringConverter::Latin1 : QStringConverter::Utf8,
                                          keep);
    case clip_kind::htm: return std::make_unique<HtmlSink>(keep);
    case clip_kind::rtf: return std::make_unique<ByteSink>(keep, true);
    case clip_kind::none: break;
    }
    return std::make_unique<ByteSink>(4096);
}

void store_block(ClipboardSnapshot& s, clip_kind kind, PieceSink& sink)
{
    switch (kind) {
    case clip_kind::txt: {
        auto& text = static_cast<TextSink&>(sink);
        s.txt = to_block(text.finish());
        s.txt_digest = text.digest();
        break;
    }
    case clip_kind::htm: s.htm = to_block(static_cast<HtmlSink&>(sink).finish()); break;
    case clip_kind::rtf: {
        clip_bytes b = static_cast<ByteSink&>(sink).take();
        b.push_back('\0');
        s.rtf = to_block(std::move(b));
        break;
    }
    case clip_kind::none: {
        const clip_bytes b = static_cast<ByteSink&>(sink).take();
        s.secret = is_secret_hint(std::string_view(b.data(), b.size()));
        break;
    }
    }
}

} // namespace vell
