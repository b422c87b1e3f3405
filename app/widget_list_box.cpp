#include "app/widget_list_box.h"

#include <QStringDecoder>

namespace vell {

// Captions are UTF-8; those from files made on a Windows-1252 system are
// shown by reading each byte that is not valid UTF-8 as Windows-1252.
QString caption_to_display(const std::string& caption)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(caption.data(), qsizetype(caption.size())));
    if (!utf8.hasError())
        return s;
    QStringDecoder cp1252("windows-1252");
    QString out;
    size_t i = 0;
    while (i < caption.size()) {
        unsigned char c = static_cast<unsigned char>(caption[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + size_t(len) <= caption.size();
        for (int k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(caption[i + size_t(k)]) & 0xC0) == 0x80;
        QString part;
        if (ok) {
            QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            part = one.decode(QByteArrayView(caption.data() + i, len));
            ok = !one.hasError();
        }
        if (!ok) {
            len = 1;
            part = cp1252.isValid() ? cp1252.decode(QByteArrayView(caption.data() + i, 1))
                                    : QString(QChar(c));
        }
        out += part;
        i += size_t(len);
    }
    return out;
}

void WidgetListBox::append_line(const std::string& caption)
{
    QSignalBlocker block(w_);
    w_->addItem(caption_to_display(caption));
}

void WidgetListBox::set_lines(const std::vector<std::string>& captions)
{
    QSignalBlocker block(w_);
    w_->clear();
    QStringList lines;
    lines.reserve(qsizetype(captions.size()));
    for (auto& c : captions)
        lines.push_back(caption_to_display(c));
    w_->addItems(lines);
}

} // namespace vell
