#include "app/page_browser.h"

#include <QImage>
#include <QTextDocument>

namespace vell {

namespace {

// The bytes of a data: URL; nothing for another scheme.
std::optional<QByteArray> data_url_bytes(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray encoded = url.toEncoded(QUrl::RemoveScheme);
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0)
        return QByteArray();
    const QByteArray header = encoded.left(comma);
    QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    if (header.endsWith(";base64"))
        payload = QByteArray::fromBase64(payload);
    return payload;
}

// An image that draws nothing. A null image would make Qt try the name as a
// file itself, behind the document's back.
const QImage& blank_image()
{
    static const QImage blank = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        return img;
    }();
    return blank;
}

} // namespace

void PageBrowser::show_page(const QUrl& url)
{
    page_ = url;
    if (source() == url)
        reload();
    else
        setSource(url, QTextDocument::HtmlResource);
}

QVariant PageBrowser::loadResource(int type, const QUrl& name)
{
    if (type == QTextDocument::HtmlResource && !page_.isEmpty() && name == page_)
        return QTextBrowser::loadResource(type, name);
    const std::optional<QByteArray> inline_bytes = data_url_bytes(name);
    if (type == QTextDocument::ImageResource) {
        QImage img;
        if (inline_bytes && img.loadFromData(*inline_bytes) && !img.isNull())
            return img;
        return blank_image();
    }
    if (type == QTextDocument::StyleSheetResource)
        return inline_bytes ? QString::fromUtf8(*inline_bytes) : QString(QLatin1String(""));
    // Never a null answer: the document would then load the name itself.
    return inline_bytes ? *inline_bytes : QByteArray("");
}

} // namespace vell
