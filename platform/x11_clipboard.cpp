#include "platform/x11_clipboard.h"

#include "core/html_format.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <memory>

namespace vell {

namespace {

// Qt gives up on an owner after 5 s and then returns nothing. A live owner
// answers in milliseconds, and one that has gone away is seen at once, so an
// empty answer that took this long means the owner is stuck.
constexpr qint64 unresponsive_ms = 2000;

const QString text_plain = QStringLiteral("text/plain");
const QString text_plain_utf8 = QStringLiteral("text/plain;charset=utf-8");
const QString text_html = QStringLiteral("text/html");
const QString text_rtf = QStringLiteral("text/rtf");
const QString application_rtf = QStringLiteral("application/rtf");
const QString text_richtext = QStringLiteral("text/richtext");
const QString secret_hint = QStringLiteral("x-kde-passwordManagerHint");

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

// Text as UTF-16LE units with one zero unit after them.
std::string wide_block(const QString& text)
{
    std::string out(size_t(text.size()) * 2 + 2, '\0');
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data(), text.utf16(), size_t(text.size()) * 2);
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            char16_t u = text[i].unicode();
            out[size_t(i) * 2] = char(u & 0xFF);
            out[size_t(i) * 2 + 1] = char(u >> 8);
        }
    }
    return out;
}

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
QByteArray html_as_utf8(const QByteArray& data)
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
    return QString(decode(QByteArrayView(data).sliced(2))).toUtf8();
}

bool is_rtf_mime(const QString& mime)
{
    return mime == text_rtf || mime == application_rtf || mime == text_richtext;
}

} // namespace

X11Clipboard::X11Clipboard(QObject* parent) : QObject(parent)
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
    if (change_while_open_) {
        change_while_open_ = false;
        apply_change();
    }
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
    // No one else can change a board that is held open: the change counts
    // from the moment it is closed.
    if (open_) {
        change_while_open_ = true;
        return;
    }
    apply_change();
}

void X11Clipboard::apply_change()
{
    ++generation_;
    contents_ = {};
    markers_.clear();
    QMetaObject::invokeMethod(this, &X11Clipboard::changed, Qt::QueuedConnection);
}

void X11Clipboard::list_formats()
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
    while (hint.endsWith('\0'))
        hint.chop(1);
    contents_.secret = hint.trimmed() == "secret";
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
        return first_of({text_plain_utf8, text_plain});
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
        if (mime == text_plain || mime == text_plain_utf8)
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
    QElapsedTimer timer;
    timer.start();
    ++requests_;
    const QMimeData* data = board()->mimeData(QClipboard::Clipboard);
    if (!data)
        return std::nullopt;
    auto stuck = [&](bool got_nothing) {
        if (got_nothing && timer.elapsed() >= unresponsive_ms)
            contents_.unresponsive = true;
        return contents_.unresponsive;
    };
    if (id == CF_UNICODETEXT) {
        // text() decodes text/plain (UTF8_STRING, STRING, ...) in one pass; it
        // also tries text/plain;charset=utf-8 first, which costs no request
        // here because the owner does not list it when this branch is taken.
        QString text = mime == text_plain ? data->text() : QString::fromUtf8(data->data(mime));
        if (stuck(text.isEmpty()))
            return std::nullopt;
        return wide_block(text);
    }
    QByteArray bytes = data->data(mime);
    if (stuck(bytes.isEmpty()))
        return std::nullopt;
    if (id == html_id_) {
        QByteArray html = html_as_utf8(bytes);
        std::string block = make_html_format(std::string_view(html.constData(), size_t(html.size())));
        block.push_back('\0');
        return block;
    }
    std::string block(bytes.constData(), size_t(bytes.size()));
    if (id == rtf_id_)
        block.push_back('\0');
    return block;
}

} // namespace vell
