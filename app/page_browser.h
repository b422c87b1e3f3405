#pragma once
// The HTML view. It loads the page file and nothing else: every image, style
// sheet or other resource that copied markup names gets an empty answer, so
// no file, device, FIFO or network address is ever opened for it. Images
// given inline as data: URLs are shown, their bytes being part of the item.

#include <QTextBrowser>
#include <QUrl>

namespace vell {

class PageBrowser : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;

    // Shows the page file at url (loaded afresh when it is already shown).
    void show_page(const QUrl& url);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    QUrl page_;
};

} // namespace vell
