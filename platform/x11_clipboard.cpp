#include "platform/x11_clipboard.h"

#include "core/logging.h"
#include "platform/clipboard_sinks.h"
#include "platform/x11_owner_exit.h"
#include "platform/x11_selection_reader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vell {

namespace {

QClipboard* board()
{
    return QGuiApplication::clipboard();
}

std::string_view view(const QByteArray& b)
{
    return {b.constData(), size_t(b.size())};
}

} // namespace

X11Clipboard::X11Clipboard(QObject* parent)
    : SnapshotClipboard(parent), reader_(SelectionReaderThread::start()), exits_(std::make_unique<OwnerExitWatch>())
{
    connect(board(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            contents_changed(exits_->take_owner_gone());
    });
    // Whatever the clipboard holds at start-up counts as new; read once the
    // owner of this object has set the limits.
    QMetaObject::invokeMethod(
        this, [this] {
            if (generation() == 0)
                contents_changed();
        },
        Qt::QueuedConnection);
}

X11Clipboard::~X11Clipboard() = default;

void X11Clipboard::set_size_limit(int64_t bytes)
{
    limit_ = size_t(std::max<int64_t>(bytes, 0));
    set_held_bytes(limit_);
}

int X11Clipboard::requests() const
{
    int n = reader_ ? reader_->requests() : 0;
    for (const auto& r : more_readers_)
        n += r->requests();
    return n;
}

SelectionReaderThread* X11Clipboard::idle_reader()
{
    if (!reader_->busy())
        return reader_.get();
    for (const auto& r : more_readers_)
        if (!r->busy())
            return r.get();
    if (more_readers_.size() + 1 < max_readers) {
        if (auto r = SelectionReaderThread::start()) {
            more_readers_.push_back(std::move(r));
            return more_readers_.back().get();
        }
    }
    return nullptr;
}

void X11Clipboard::start_read(uint64_t generation)
{
    // Our own contents are at hand: no transfer, and they are in before the
    // next command. Should Qt learn late that another program took over, the
    // change it then reports brings the other program's contents.
    if (!reader_ || board()->ownsClipboard()) {
        read_in_process(generation);
        return;
    }
    // An older read still under way goes on: its owner may still answer.
    SelectionReaderThread* on = idle_reader();
    bool replace = false;
    if (!on) {
        // Every reader is taken: the oldest read gives way.
        auto oldest = reading_on_.begin();
        qCDebug(lcClipboard) << "too many owners being read at once: the oldest read gives way";
        on = oldest->second;
        reading_on_.erase(oldest);
        replace = true;
        ClipboardSnapshot gone;
        gone.generation = oldest->first;
        gone.result = ClipboardSnapshot::outcome::dropped;
        auto shared = std::make_shared<ClipboardSnapshot>(std::move(gone));
        QMetaObject::invokeMethod(this, [this, shared] { deliver(std::move(*shared)); }, Qt::QueuedConnection);
    }
    reading_on_[generation] = on;
    const size_t limit = limit_;
    const auto timeout = timeout_;
    on->post(
        [this, generation, limit, timeout](SelectionReader& reader) {
            std::optional<ClipboardSnapshot> s = read_snapshot(reader, generation, limit, timeout);
            if (!s) {
                s.emplace();
                s->generation = generation;
                s->result = ClipboardSnapshot::outcome::dropped;
            }
            auto shared = std::make_shared<ClipboardSnapshot>(std::move(*s));
            QMetaObject::invokeMethod(
                this,
                [this, shared] {
                    reading_on_.erase(shared->generation);
                    deliver(std::move(*shared));
                },
                Qt::QueuedConnection);
        },
        replace);
}

void X11Clipboard::cancel_read(uint64_t generation)
{
    auto it = reading_on_.find(generation);
    if (it == reading_on_.end())
        return;
    // Nothing else waits on that reader: its job ends at once.
    it->second->post([](SelectionReader&) {}, true);
    reading_on_.erase(it);
}

void X11Clipboard::read_in_process(uint64_t generation)
{
    ClipboardSnapshot s;
    s.generation = generation;
    const QMimeData* data = board()->mimeData(QClipboard::Clipboard);
    const QStringList formats = data ? data->formats() : QStringList();
    for (const QString& f : formats)
        s.formats.push_back(f.toStdString());
    const size_t keep = limit_ > 0 ? limit_ - 1 : 0;
    if (data && formats.contains(QString::fromLatin1(secret_hint_name.data(), qsizetype(secret_hint_name.size())))) {
        const QByteArray hint = data->data(QString::fromLatin1(secret_hint_name.data()));
        s.secret = is_secret_hint(view(hint));
    }
    if (data && !s.secret) {
        if (auto name = source_name(clip_kind::htm, s.formats)) {
            HtmlSink sink(keep);
            if (sink.add(view(data->data(QString::fromStdString(*name)))))
                s.htm = sink.finish();
        }
        if (auto name = source_name(clip_kind::rtf, s.formats)) {
            ByteSink sink(keep, true);
            if (sink.add(view(data->data(QString::fromStdString(*name))))) {
                clip_bytes b = sink.take();
                b.push_back('\0');
                s.rtf = std::move(b);
            }
        }
        if (source_name(clip_kind::txt, s.formats)) {
            TextSink sink(QStringConverter::Utf8, keep);
            if (sink.add(view(data->text().toUtf8()))) {
                s.txt = sink.finish();
                s.txt_digest = sink.digest();
            }
        }
    }
    auto shared = std::make_shared<ClipboardSnapshot>(std::move(s));
    QMetaObject::invokeMethod(this, [this, shared] { deliver(std::move(*shared)); }, Qt::QueuedConnection);
}

void X11Clipboard::write(std::vector<OfferedFormat> formats)
{
    auto data = std::make_unique<QMimeData>();
    for (OfferedFormat& f : formats) {
        if (f.mime == "text/plain")
            data->setText(QString::fromUtf8(f.bytes.data(), qsizetype(f.bytes.size())));
        else
            data->setData(QString::fromStdString(f.mime), QByteArray(f.bytes.data(), qsizetype(f.bytes.size())));
    }
    board()->setMimeData(data.release(), QClipboard::Clipboard);
}

} // namespace vell
