#include "platform/x11_clipboard.h"

#include "core/html_format.h"
#include "platform/x11_owner_exit.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace vell {

namespace {

// A live owner answers in milliseconds, and one that has gone away is seen at
// once, so no answer after this long means the owner is stuck. Through Qt,
// which gives up only after 5 s, an empty answer that took this long is taken
// the same way.
constexpr qint64 unresponsive_ms = 2000;

const QString text_plain = QStringLiteral("text/plain");
const QString text_plain_utf8 = QStringLiteral("text/plain;charset=utf-8");
const QString text_html = QStringLiteral("text/html");
const QString text_rtf = QStringLiteral("text/rtf");
const QString application_rtf = QStringLiteral("application/rtf");
const QString text_richtext = QStringLiteral("text/richtext");
const QString secret_hint = QStringLiteral("x-kde-passwordManagerHint");
// Text targets that only X11 names, not Qt: UTF-8 and Latin-1.
const QString utf8_string = QStringLiteral("UTF8_STRING");
const QString latin1_string = QStringLiteral("STRING");

std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

QClipboard* board()
{
    return QGuiApplication::clipboard();
}

std::string_view up_to_zero(std::string_view s)
{
    if (const void* z = std::memchr(s.data(), 0, s.size()))
        return s.substr(0, size_t(static_cast<const char*>(z) - s.data()));
    return s;
}

} // namespace

// Takes a transfer piece by piece, as it arrives.
class PieceSink {
public:
    virtual ~PieceSink() = default;
    // The size the owner announces before the pieces: a lower bound.
    virtual void expect(size_t bytes) = 0;
    virtual void add(std::string_view piece) = 0;
};

namespace {

// The bytes as they are.
class ByteSink : public PieceSink {
public:
    void expect(size_t bytes) override { bytes_.reserve(bytes); }
    void add(std::string_view piece) override { bytes_.append(piece); }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Encoded text decoded while it arrives, into UTF-16LE units with one zero
// unit after them: a large text costs one buffer, and its decoding overlaps
// the owner's work on the next piece.
class TextSink : public PieceSink {
public:
    explicit TextSink(QStringConverter::Encoding encoding)
        : decode_(encoding, QStringDecoder::Flag::Stateless), utf8_(encoding == QStringConverter::Utf8)
    {
    }

    void expect(size_t bytes) override { units_.reserve((bytes + 1) * 2); }

    void add(std::string_view piece) override
    {
        // A character cut between two pieces is decoded once it is whole.
        if (!carry_.empty()) {
            const size_t want = sequence_length(carry_[0]);
            const size_t take = std::min(piece.size(), want - carry_.size());
            carry_.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (carry_.size() < want)
                return;
            decode(carry_);
            carry_.clear();
        }
        const size_t cut = utf8_ ? cut_tail(piece) : 0;
        decode(piece.substr(0, piece.size() - cut));
        carry_.assign(piece.substr(piece.size() - cut));
    }

    std::string finish()
    {
        decode(carry_); // an unfinished last character becomes a replacement character
        carry_.clear();
        units_.append(2, '\0');
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i + 1 < units_.size(); i += 2)
                std::swap(units_[i], units_[i + 1]);
        }
        return std::move(units_);
    }

private:
    static size_t sequence_length(char lead)
    {
        const auto c = static_cast<unsigned char>(lead);
        return c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC0 && c <= 0xDF ? 2 : 1;
    }

    // How many bytes at the end start a character that goes on in the next piece.
    static size_t cut_tail(std::string_view piece)
    {
        for (size_t k = 1; k <= std::min<size_t>(3, piece.size()); ++k) {
            const char c = piece[piece.size() - k];
            if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
                continue;
            return sequence_length(c) > k ? k : 0;
        }
        return 0;
    }

    void decode(std::string_view bytes)
    {
        if (bytes.empty())
            return;
        const size_t used = units_.size();
        units_.resize(used + size_t(decode_.requiredSpace(qsizetype(bytes.size()))) * 2);
        auto* begin = reinterpret_cast<QChar*>(units_.data() + used);
        QChar* end = decode_.appendToBuffer(begin, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        units_.resize(used + size_t(end - begin) * 2);
    }

    QStringDecoder decode_;
    bool utf8_;
    std::string units_;
    std::string carry_;
};

// The text of UTF-16LE bytes, up to the first zero unit.
QString from_wide_block(std::string_view bytes)
{
    size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; ++i)
        if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) {
            units = i;
            break;
        }
    QString text(qsizetype(units), Qt::Uninitialized);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text.data(), bytes.data(), units * 2);
    } else {
        for (size_t i = 0; i < units; ++i)
            text[qsizetype(i)] = QChar(char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                                                static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return text;
}

// HTML may come as UTF-16 with a byte order mark; it is kept as UTF-8.
std::string html_as_utf8(std::string data)
{
    if (data.size() < 2)
        return data;
    const auto b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
    QStringDecoder::Encoding encoding;
    if (b0 == 0xFF && b1 == 0xFE)
        encoding = QStringDecoder::Utf16LE;
    else if (b0 == 0xFE && b1 == 0xFF)
        encoding = QStringDecoder::Utf16BE;
    else
        return data;
    QStringDecoder decode(encoding, QStringDecoder::Flag::Stateless);
    QByteArray utf8 = QString(decode(QByteArrayView(data).sliced(2))).toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// A password manager's mark: "secret", give or take trailing zeros and blanks.
bool is_secret(std::string_view hint)
{
    QByteArray b(hint.data(), qsizetype(hint.size()));
    while (b.endsWith('\0'))
        b.chop(1);
    return b.trimmed() == "secret";
}

bool is_rtf_mime(const QString& mime)
{
    return mime == text_rtf || mime == application_rtf || mime == text_richtext;
}

bool is_text_name(const QString& name)
{
    return name == text_plain || name == text_plain_utf8 || name == utf8_string || name == latin1_string;
}

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using xcb_ptr = std::unique_ptr<T, free_deleter>;

using steady = std::chrono::steady_clock;

} // namespace

// Reads the CLIPBOARD selection over an X connection of its own: a request,
// then a wait on the connection's socket alone, so no event loop runs meanwhile
// and the wait ends at a deadline. Large contents come in pieces (INCR): each
// piece is taken off the window's property, which asks the owner for the next.
class SelectionReader {
public:
    enum class result { ok, refused, stuck };

    // Null when the application does not run on an X server.
    static std::unique_ptr<SelectionReader> connect()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        int screen = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screen);
        std::unique_ptr<SelectionReader> r(new SelectionReader(c));
        if (xcb_connection_has_error(c) || !r->start(screen))
            return nullptr;
        return r;
    }

    ~SelectionReader() { xcb_disconnect(c_); }
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // The owner's targets, atoms and names side by side, without the ones
    // that name no data. No owner: refused.
    result targets(std::vector<uint32_t>& atoms, QStringList& names)
    {
        atoms.clear();
        names.clear();
        ByteSink sink;
        result r = read(targets_, sink);
        if (r != result::ok)
            return r;
        const std::string raw = sink.take();
        std::vector<xcb_atom_t> listed(raw.size() / sizeof(xcb_atom_t));
        std::memcpy(listed.data(), raw.data(), listed.size() * sizeof(xcb_atom_t));
        name_atoms(listed);
        for (xcb_atom_t a : listed) {
            const QString& name = names_[a];
            if (name.isEmpty() || name == QLatin1String("TARGETS") || name == QLatin1String("MULTIPLE") ||
                name == QLatin1String("TIMESTAMP") || name == QLatin1String("SAVE_TARGETS") || names.contains(name))
                continue;
            atoms.push_back(a);
            names.push_back(name);
        }
        return result::ok;
    }

    // The bytes of one target, handed to the sink as they come.
    result read(uint32_t target, PieceSink& out)
    {
        while (xcb_ptr<xcb_generic_event_t> old{xcb_poll_for_event(c_)}) {
        }
        xcb_convert_selection(c_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        auto answered = wait_for([&](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY)
                return false;
            auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return n->requestor == window_ && n->selection == clipboard_ && n->target == target;
        });
        if (!answered)
            return give_up(result::stuck);
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(answered.get())->property == XCB_ATOM_NONE)
            return result::refused;

        auto piece = take_property();
        if (!piece)
            return give_up(result::refused);
        if (piece->type != incr_) {
            out.add(value(*piece));
            return result::ok;
        }
        // The size the owner announces is a lower bound; a wild one is not trusted.
        if (xcb_get_property_value_length(piece.get()) >= 4) {
            uint32_t hint = 0;
            std::memcpy(&hint, xcb_get_property_value(piece.get()), 4);
            out.expect(std::min<size_t>(hint, size_t(256) << 20));
        }
        for (;;) {
            auto next = wait_for([&](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return n->window == window_ && n->atom == property_ && n->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!next)
                return give_up(result::stuck);
            piece = take_property();
            if (!piece)
                return give_up(result::refused);
            if (xcb_get_property_value_length(piece.get()) == 0)
                return result::ok;
            out.add(value(*piece));
        }
    }

private:
    explicit SelectionReader(xcb_connection_t* c) : c_(c) {}

    bool start(int screen)
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem == 0)
            return false;
        root_ = it.data->root;
        const char* wanted[] = {"CLIPBOARD", "TARGETS", "INCR", "VELLICHORANDIUM_SELECTION"};
        xcb_intern_atom_cookie_t cookies[std::size(wanted)];
        for (size_t i = 0; i < std::size(wanted); ++i)
            cookies[i] = xcb_intern_atom(c_, 0, uint16_t(std::strlen(wanted[i])), wanted[i]);
        xcb_atom_t atoms[std::size(wanted)];
        for (size_t i = 0; i < std::size(wanted); ++i) {
            xcb_ptr<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c_, cookies[i], nullptr)};
            if (!reply)
                return false;
            atoms[i] = reply->atom;
        }
        clipboard_ = atoms[0];
        targets_ = atoms[1];
        incr_ = atoms[2];
        property_ = atoms[3];
        make_window();
        return !xcb_connection_has_error(c_);
    }

    // A small unmapped window that receives the transfers.
    void make_window()
    {
        window_ = xcb_generate_id(c_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, 0, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &events);
        xcb_flush(c_);
    }

    // After an unfinished transfer a late answer or piece must not be taken
    // for the next one: it goes to a window that no longer exists.
    result give_up(result r)
    {
        xcb_destroy_window(c_, window_);
        make_window();
        return r;
    }

    // The first event that `wanted` accepts, or null when none came before
    // the deadline. Other events are dropped.
    template <class Pred>
    xcb_ptr<xcb_generic_event_t> wait_for(Pred wanted)
    {
        const auto deadline = steady::now() + std::chrono::milliseconds(unresponsive_ms);
        for (;;) {
            while (xcb_ptr<xcb_generic_event_t> e{xcb_poll_for_event(c_)})
                if (e->response_type != 0 && wanted(e.get()))
                    return e;
            if (xcb_connection_has_error(c_))
                return nullptr;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now()).count();
            if (left <= 0)
                return nullptr;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
    }

    // The property's whole value, then removed from the window. Removed by a
    // request of its own after the read: xclip, removed from within the read,
    // now and then failed to send the next piece.
    xcb_ptr<xcb_get_property_reply_t> take_property()
    {
        // The length is counted in 4-byte units; 1 GiB is more than any transfer.
        auto cookie = xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 28);
        xcb_ptr<xcb_get_property_reply_t> value{xcb_get_property_reply(c_, cookie, nullptr)};
        xcb_delete_property(c_, window_, property_);
        xcb_flush(c_);
        return value;
    }

    static std::string_view value(xcb_get_property_reply_t& piece)
    {
        return {static_cast<const char*>(xcb_get_property_value(&piece)),
                size_t(xcb_get_property_value_length(&piece))};
    }

    // Fills names_ for the atoms not seen before, in one round of requests.
    void name_atoms(const std::vector<xcb_atom_t>& atoms)
    {
        std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
        for (xcb_atom_t a : atoms)
            if (a != XCB_ATOM_NONE && !names_.count(a) &&
                std::none_of(asked.begin(), asked.end(), [a](const auto& p) { return p.first == a; }))
                asked.emplace_back(a, xcb_get_atom_name(c_, a));
        for (const auto& [a, cookie] : asked) {
            xcb_ptr<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(c_, cookie, nullptr)};
            names_[a] = reply ? QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                                  xcb_get_atom_name_name_length(reply.get()))
                              : QString();
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, targets_ = 0, incr_ = 0, property_ = 0;
    std::unordered_map<xcb_atom_t, QString> names_;
};

X11Clipboard::X11Clipboard(QObject* parent) : QObject(parent), exits_(std::make_unique<OwnerExitWatch>())
{
    connect(board(), &QClipboard::changed, this, [this](QClipboard::Mode mode) { on_clipboard_changed(int(mode)); });
}

X11Clipboard::~X11Clipboard() = default;

format_id X11Clipboard::register_format(std::string_view name)
{
    std::string key = lower(name);
    auto [it, added] = ids_.emplace(key, next_id_);
    if (added) {
        names_[next_id_] = {std::string(name), key};
        if (key == "html format")
            html_id_ = next_id_;
        else if (key == "rich text format")
            rtf_id_ = next_id_;
        ++next_id_;
    }
    return it->second;
}

bool X11Clipboard::open()
{
    if (open_ || contents_.unresponsive)
        return false;
    if (!contents_.listed) {
        list_formats();
        if (contents_.unresponsive)
            return false;
    }
    open_ = true;
    return true;
}

bool X11Clipboard::open_for_write()
{
    if (open_)
        return false;
    open_ = true;
    return true;
}

void X11Clipboard::close()
{
    if (!open_)
        return;
    open_ = false;
    if (changes_while_open_ > 0)
        apply_change(gone_while_open_, std::exchange(changes_while_open_, 0));
    if (!writing_)
        return;
    writing_ = false;
    auto data = std::make_unique<QMimeData>();
    for (const auto& [id, bytes] : pending_) {
        if (id == CF_UNICODETEXT) {
            data->setText(from_wide_block(bytes));
        } else if (id == html_id_) {
            std::string_view fragment = html_format_fragment(bytes);
            data->setData(text_html, QByteArray(fragment.data(), qsizetype(fragment.size())));
        } else if (id == rtf_id_) {
            std::string_view rtf = up_to_zero(bytes);
            QByteArray b(rtf.data(), qsizetype(rtf.size()));
            data->setData(text_rtf, b);
            data->setData(application_rtf, b);
        } else if (auto it = names_.find(id); it != names_.end()) {
            data->setData(QString::fromStdString(it->second.name), QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
    }
    pending_.clear();
    // The selection now holds this program's data, whether or not the change
    // is reported at once: list it afresh next time (no round trip, it is ours).
    contents_ = {};
    board()->setMimeData(data.release(), QClipboard::Clipboard);
}

void X11Clipboard::empty()
{
    if (!open_)
        return;
    writing_ = true;
    pending_.clear();
    markers_.clear();
}

format_id X11Clipboard::next_format(format_id after)
{
    if (!open_)
        return 0;
    if (auto m = std::find(markers_.begin(), markers_.end(), after); m != markers_.end())
        return ++m == markers_.end() ? 0 : *m;

    std::vector<format_id> ids;
    if (writing_) {
        for (const auto& p : pending_)
            ids.push_back(p.first);
    } else {
        if (!contents_.listed && !contents_.unresponsive)
            list_formats();
        ids = content_ids();
    }
    ids.insert(ids.end(), markers_.begin(), markers_.end());
    if (after == 0)
        return ids.empty() ? 0 : ids.front();
    auto it = std::find(ids.begin(), ids.end(), after);
    return it == ids.end() || it + 1 == ids.end() ? 0 : *(it + 1);
}

std::optional<std::string_view> X11Clipboard::get_data(format_id id)
{
    if (!open_)
        return std::nullopt;
    if (writing_) {
        for (const auto& [pid, bytes] : pending_)
            if (pid == id)
                return std::string_view(bytes);
        return std::nullopt;
    }
    if (!contents_.listed && !contents_.unresponsive)
        list_formats();
    if (contents_.secret || contents_.unresponsive)
        return std::nullopt;
    auto it = contents_.read.find(id);
    if (it == contents_.read.end()) {
        QString mime = mime_for(id);
        if (mime.isEmpty())
            return std::nullopt;
        std::optional<std::string> bytes = read_format(id, mime);
        if (contents_.unresponsive)
            return std::nullopt;
        it = contents_.read.emplace(id, std::move(bytes)).first;
    }
    if (!it->second)
        return std::nullopt;
    return std::string_view(*it->second);
}

void X11Clipboard::set_data(format_id id, std::string_view bytes)
{
    if (!open_)
        return;
    if (!writing_)
        empty();
    std::erase_if(pending_, [id](const auto& p) { return p.first == id; });
    pending_.emplace_back(id, std::string(bytes));
}

void X11Clipboard::set_marker(format_id id)
{
    if (!open_)
        return;
    std::erase(markers_, id);
    markers_.push_back(id);
}

void X11Clipboard::on_clipboard_changed(int mode)
{
    if (mode != QClipboard::Clipboard)
        return;
    const bool gone = exits_->take_owner_gone();
    // No one else can change a board that is held open: the change counts
    // from the moment it is closed.
    if (open_) {
        ++changes_while_open_;
        gone_while_open_ = gone;
        return;
    }
    apply_change(gone);
}

void X11Clipboard::apply_change(bool owner_gone, int changes)
{
    generation_ += uint64_t(changes);
    owner_gone_ = owner_gone;
    contents_ = {};
    markers_.clear();
    QMetaObject::invokeMethod(this, &X11Clipboard::changed, Qt::QueuedConnection);
}

SelectionReader* X11Clipboard::reader()
{
    if (!reader_tried_) {
        reader_tried_ = true;
        reader_ = SelectionReader::connect();
    }
    return reader_.get();
}

void X11Clipboard::list_formats()
{
    // Our own contents are served by this thread's event loop, which a wait
    // on the socket would block: Qt hands them over without a transfer.
    contents_.through_qt = board()->ownsClipboard() || !reader();
    if (contents_.through_qt)
        list_formats_qt();
    else
        list_formats_x11();
}

void X11Clipboard::list_formats_qt()
{
    QElapsedTimer timer;
    timer.start();
    ++requests_;
    const QMimeData* data = board()->mimeData(QClipboard::Clipboard);
    QStringList formats = data ? data->formats() : QStringList();
    if (formats.isEmpty() && timer.elapsed() >= unresponsive_ms) {
        contents_.unresponsive = true;
        return;
    }
    contents_.listed = true;
    contents_.formats = std::move(formats);
    if (!contents_.formats.contains(secret_hint))
        return;
    // A password manager's mark: read it, and nothing else of these contents.
    timer.restart();
    ++requests_;
    QByteArray hint = data->data(secret_hint);
    if (hint.isEmpty() && timer.elapsed() >= unresponsive_ms) {
        contents_.unresponsive = true;
        return;
    }
    contents_.secret = is_secret(std::string_view(hint.constData(), size_t(hint.size())));
}

void X11Clipboard::list_formats_x11()
{
    ++requests_;
    if (reader_->targets(contents_.targets, contents_.formats) == SelectionReader::result::stuck) {
        contents_.unresponsive = true;
        return;
    }
    contents_.listed = true;
    if (!contents_.formats.contains(secret_hint))
        return;
    // A password manager's mark: read it, and nothing else of these contents.
    ++requests_;
    ByteSink hint;
    const bool got = fetch_x11(secret_hint, hint);
    if (contents_.unresponsive)
        return;
    contents_.secret = got && is_secret(hint.take());
}

QString X11Clipboard::mime_for(format_id id) const
{
    const QStringList& f = contents_.formats;
    auto first_of = [&f](std::initializer_list<QString> choices) {
        for (const auto& c : choices)
            if (f.contains(c))
                return c;
        return QString();
    };
    if (id == CF_UNICODETEXT)
        return first_of({utf8_string, text_plain_utf8, text_plain, latin1_string});
    if (id == 0)
        return {};
    if (id == html_id_)
        return first_of({text_html});
    if (id == rtf_id_)
        return first_of({text_rtf, application_rtf, text_richtext});
    auto it = names_.find(id);
    if (it == names_.end())
        return {};
    for (const auto& mime : f)
        if (lower(mime.toStdString()) == it->second.key)
            return mime;
    return {};
}

std::vector<format_id> X11Clipboard::content_ids() const
{
    std::vector<format_id> ids;
    if (contents_.secret)
        return ids;
    auto add = [&ids](format_id id) {
        if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    for (const auto& mime : contents_.formats) {
        if (is_text_name(mime))
            add(CF_UNICODETEXT);
        else if (mime == text_html)
            add(html_id_);
        else if (is_rtf_mime(mime))
            add(rtf_id_);
        else if (auto it = ids_.find(lower(mime.toStdString())); it != ids_.end())
            add(it->second);
    }
    return ids;
}

std::optional<std::string> X11Clipboard::read_format(format_id id, const QString& mime)
{
    ++requests_;
    if (id == CF_UNICODETEXT) {
        TextSink text(mime == latin1_string ? QStringConverter::Latin1 : QStringConverter::Utf8);
        if (!fetch(id, mime, text))
            return std::nullopt;
        return text.finish();
    }
    ByteSink sink;
    if (!fetch(id, mime, sink))
        return std::nullopt;
    std::string bytes = sink.take();
    if (id == html_id_) {
        std::string block = make_html_format(html_as_utf8(std::move(bytes)));
        block.push_back('\0');
        return block;
    }
    if (id == rtf_id_)
        bytes.push_back('\0');
    return bytes;
}

bool X11Clipboard::fetch(format_id id, const QString& mime, PieceSink& sink)
{
    if (!contents_.through_qt)
        return fetch_x11(mime, sink);
    std::optional<std::string> bytes = fetch_qt(id, mime);
    if (bytes)
        sink.add(*bytes);
    return bool(bytes);
}

std::optional<std::string> X11Clipboard::fetch_qt(format_id id, const QString& mime)
{
    QElapsedTimer timer;
    timer.start();
    const QMimeData* data = board()->mimeData(QClipboard::Clipboard);
    if (!data)
        return std::nullopt;
    // text() decodes text/plain (UTF8_STRING, STRING, ...) in one pass; it
    // also tries text/plain;charset=utf-8 first, which costs no request here
    // because the owner does not list it when this branch is taken.
    QByteArray bytes = id == CF_UNICODETEXT && mime == text_plain ? data->text().toUtf8() : data->data(mime);
    if (bytes.isEmpty() && timer.elapsed() >= unresponsive_ms) {
        contents_.unresponsive = true;
        return std::nullopt;
    }
    return std::string(bytes.constData(), size_t(bytes.size()));
}

bool X11Clipboard::fetch_x11(const QString& name, PieceSink& sink)
{
    const qsizetype i = contents_.formats.indexOf(name);
    if (i < 0 || size_t(i) >= contents_.targets.size())
        return false;
    switch (reader_->read(contents_.targets[size_t(i)], sink)) {
    case SelectionReader::result::ok:
        return true;
    case SelectionReader::result::stuck:
        contents_.unresponsive = true;
        break;
    case SelectionReader::result::refused:
        break;
    }
    return false;
}

} // namespace vell
