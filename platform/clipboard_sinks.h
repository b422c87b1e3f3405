#pragma once
// Where the bytes of a transfer go while they arrive: kept as they are, or
// decoded into the UTF-16LE block that TXT is handed out as. Each sink holds
// a size limit and says as soon as a transfer has passed it, so the reader
// can drop the transfer without receiving the rest.

#include "core/text_digest.h"
#include "platform/clipboard_formats.h"
#include "core/clipboard_snapshot.h"

#include <QStringDecoder>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vell {

class PieceSink {
public:
    virtual ~PieceSink() = default;
    // The size the owner announces before the pieces: a lower bound, not trusted far.
    virtual void expect(size_t bytes) = 0;
    // The most bytes that the next piece may have without passing the limit
    // for certain; a piece larger than this need not be received at all.
    virtual size_t room() const = 0;
    // False when the transfer has passed the limit: the caller stops it.
    virtual bool add(std::string_view piece) = 0;
};

// The bytes as they are, up to `limit` bytes. With stop_at_zero, bytes after
// the first zero byte are neither kept nor counted: a block ends there anyway.
class ByteSink : public PieceSink {
public:
    explicit ByteSink(size_t limit = SIZE_MAX, bool stop_at_zero = false);
    void expect(size_t bytes) override;
    size_t room() const override;
    bool add(std::string_view piece) override;
    clip_bytes take() { return std::move(bytes_); }
    void raise_limit(size_t limit);
    size_t size() const { return bytes_.size(); }

private:
    clip_bytes bytes_;
    size_t limit_;
    bool stop_at_zero_;
    bool ended_ = false;
};

// Encoded text decoded while it arrives, into UTF-16LE units and one zero
// unit: a large text costs one buffer, and its decoding overlaps the owner's
// work on the next piece. At most `limit_units` units before the first zero
// unit are kept; one more passes the limit. UTF-8 that decodes cleanly is
// hashed as it arrives, for the item's hash and caption.
class TextSink : public PieceSink {
public:
    TextSink(QStringConverter::Encoding encoding, size_t limit_units = SIZE_MAX);
    void expect(size_t bytes) override;
    size_t room() const override;
    bool add(std::string_view piece) override;
    // The block: the units, then one zero unit.
    clip_bytes finish();
    // The digest of the block's text; complete once finish() returned.
    const text_digest& digest() const { return digest_; }

private:
    bool decode(std::string_view bytes);
    static size_t sequence_length(char lead);
    static size_t cut_tail(std::string_view piece);

    QStringDecoder decode_;
    bool utf8_;
    size_t limit_units_;
    bool ended_ = false;   // a zero unit came: the rest is not kept
    bool started_ = false; // some bytes were decoded
    clip_bytes units_;
    std::string carry_;
    text_digest digest_;
};

// HTML as received (UTF-8, or UTF-16 after a byte order mark), handed out
// as an HTML Format block around it, in UTF-8, with one zero byte. A UTF-16
// transfer may take twice the limit: its UTF-8 is at least half as long.
// The page ends at its first zero byte (UTF-16: zero unit); some programs
// end theirs with one, and the block must not carry it inside.
class HtmlSink : public PieceSink {
public:
    explicit HtmlSink(size_t limit = SIZE_MAX);
    void expect(size_t bytes) override { raw_.expect(bytes); }
    size_t room() const override { return raw_.room(); }
    bool add(std::string_view piece) override;
    clip_bytes finish();

private:
    bool add_bytes(std::string_view piece);

    size_t limit_;
    bool first_ = true; // fewer than two bytes came yet: they wait in head_
    std::string head_;
    bool utf16_ = false;
    bool ended_ = false; // UTF-8: a zero byte came, the rest is not kept
    ByteSink raw_;
};

// The one rule every reader follows for a snapshot's blocks. The sink for a
// block of that kind received as that type, under the size limit (a block
// longer than limit - 1 bytes, TXT: units, is refused); clip_kind::none is
// the secret mark, read up to 4 KiB.
std::unique_ptr<PieceSink> make_block_sink(clip_kind kind, std::string_view type, size_t limit);
// Puts what a sink of make_block_sink(kind, ...) received into the snapshot.
void store_block(ClipboardSnapshot& s, clip_kind kind, PieceSink& sink);

} // namespace vell
