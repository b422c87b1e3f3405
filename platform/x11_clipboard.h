#pragma once
// The desktop's CLIPBOARD selection (PRIMARY is ignored) in the shape of a
// clipboard that lists formats and is opened, read and written like a shared
// board. QClipboard reports changes and takes the writes; another program's
// contents are read over a connection of this object's own, which is much
// faster than Qt for large transfers. Where there is no X server (offscreen),
// and while the contents are this program's own, reads go through QClipboard.
//
// Format names map to MIME types: CF_UNICODETEXT is text/plain (handed out as
// UTF-16LE), "HTML Format" is text/html (handed out as an HTML Format block
// around the received markup, written back as the block's fragment), "Rich
// Text Format" is text/rtf (read from application/rtf or text/richtext when
// text/rtf is absent, written as text/rtf and application/rtf). Any other
// registered name is the MIME type of the same name. The blocks of the three
// text formats end with a zero byte (TXT: a zero unit); others are as received.
//
// X11 cannot add formats to another program's selection, so markers are kept
// here: they stand until the next change of the selection, this program's own
// writes included.
//
// Every read of another program's selection is a round trip that may wait on
// that program, so the owner's list of formats is asked once per contents and
// each format is read at most once per contents; what was read is kept until
// the next change. An owner that does not answer makes open() fail, once
// after a wait of two seconds and then at once, until the contents change.

#include "platform/clipboard.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vell {

class SelectionReader;
class PieceSink;
class OwnerExitWatch;

class X11Clipboard : public QObject, public Clipboard {
    Q_OBJECT
public:
    // Needs a QGuiApplication.
    explicit X11Clipboard(QObject* parent = nullptr);
    ~X11Clipboard() override;

    // Case-insensitive, as the names are on the original desktop.
    format_id register_format(std::string_view name) override;
    // Asks the owner for its formats when the contents are new to this object;
    // false when the owner did not answer (now or earlier for these contents)
    // or when already open.
    bool open() override;
    // Opens without asking the owner anything: writing only takes ownership.
    bool open_for_write() override;
    // Hands what was put since empty() to the desktop in one go.
    void close() override;
    void empty() override;
    // The owner's formats that have an id here, in its order, then the markers
    // put since the last change. Asking after a marker costs no round trip.
    format_id next_format(format_id after) override;
    std::optional<std::string_view> get_data(format_id id) override;
    // Called after empty() (or alone: the contents are then replaced as well).
    void set_data(format_id id, std::string_view bytes) override;
    // Markers put while writing are dropped by the write itself.
    void set_marker(format_id id) override;

    // True while markers put by a poll still stand; asks nothing of the X server.
    bool markers_present() const { return !markers_.empty(); }
    // Counts the changes of the selection seen so far.
    uint64_t generation() const { return generation_; }
    uint64_t change_count() const override { return generation_; }
    // The last change was the owner exiting (not a clear by a live owner).
    bool owner_gone() const override { return owner_gone_; }
    // True when the owner of the current contents did not answer.
    bool owner_unresponsive() const { return contents_.unresponsive; }
    // Questions put to owners so far (format lists and data reads).
    int requests() const { return requests_; }

signals:
    // The selection changed: another program copied, its owner went away, or
    // this program wrote. Always delivered through the event loop, never from
    // inside close(), so a poll connected to it runs after the command that wrote.
    void changed();

private:
    struct format_name {
        std::string name; // as registered
        std::string key;  // lower case
    };
    // What is known of the current contents of the selection.
    struct contents {
        bool listed = false;       // the owner answered with its formats
        bool unresponsive = false; // the owner did not answer
        bool secret = false;       // marked secret by a password manager
        bool through_qt = false;   // read through QClipboard (no X server, or our own contents)
        QStringList formats;       // MIME types through Qt, target names otherwise
        std::vector<uint32_t> targets; // the atoms of the target names
        std::map<format_id, std::optional<std::string>> read; // absent: listed, unreadable
    };

    void on_clipboard_changed(int mode);
    void apply_change(bool owner_gone, int changes = 1);
    void list_formats();
    void list_formats_qt();
    void list_formats_x11();
    SelectionReader* reader();
    QString mime_for(format_id id) const;
    std::vector<format_id> content_ids() const;
    std::optional<std::string> read_format(format_id id, const QString& mime);
    std::optional<std::string> fetch_qt(format_id id, const QString& mime);
    bool fetch(format_id id, const QString& mime, PieceSink& sink);
    bool fetch_x11(const QString& name, PieceSink& sink);

    std::unique_ptr<SelectionReader> reader_; // made on first use
    bool reader_tried_ = false;

    std::map<std::string, format_id> ids_;
    std::map<format_id, format_name> names_;
    format_id next_id_ = 0xC000;
    format_id html_id_ = 0;
    format_id rtf_id_ = 0;

    contents contents_;
    std::vector<format_id> markers_;
    uint64_t generation_ = 0;
    std::unique_ptr<OwnerExitWatch> exits_;
    bool owner_gone_ = false;
    bool gone_while_open_ = false;
    int requests_ = 0;

    bool open_ = false;
    int changes_while_open_ = 0;
    bool writing_ = false;
    std::vector<std::pair<format_id, std::string>> pending_;
};

} // namespace vell
