#pragma once
// Keeps the history store in step with the engine's lists: every change the
// engine reports goes to the store worker, and what the store held at start
// comes back to the engine. Lives on the GUI thread; never waits on the disk.

#include "core/clip_engine.h"
#include "core/list_journal.h"
#include "store/store_worker.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vell {

class HistoryKeeper : public QObject, public ListJournal {
    Q_OBJECT
public:
    // tell: a message for the user, once per kind of trouble; red: flash red too.
    using tell_fn = std::function<void(const std::string& text, bool red)>;

    HistoryKeeper(ClipEngine& engine, std::string store_path, tell_fn tell, QObject* parent = nullptr);
    // Writes what is still waiting, then closes the store.
    ~HistoryKeeper() override;

    // At start: reads the store (or, when there is none, the exit dump
    // `upgrade_dump`) under what is captured meanwhile. With `keep_lists`
    // false the store holds the pinned items only: those are read, and the
    // store is made only once something is pinned.
    void restore(const std::string& upgrade_dump, bool keep_lists = true);
    // Held: the store is neither opened nor written until release(); what the
    // lists do meanwhile is kept and goes to the store in order then, on top
    // of what it holds (as captures made while it is read). The start holds
    // it until its first capture. Switching, waiting and the end release it.
    void hold() { held_ = true; }
    void release();
    // Switched on while running: the store's lists go below the current ones,
    // and the whole of both is written.
    void switch_on();
    // Switched off: the lists leave the store; the pinned items stay (the
    // store's files are deleted when there are none).
    void switch_off();

    bool restoring() const { return !merged_; }
    bool writing() const { return on_; }
    // Blocks until the worker has written everything (tests, benchmarks).
    void wait_idle()
    {
        release();
        worker_->wait_idle();
    }
    const std::string& store_path() const { return path_; }

    // ListJournal
    void appended(ListId list, const entry_ptr& item) override;
    void erased(ListId list, size_t first, size_t count) override;
    void cleared(ListId list) override;
    void replaced(const SharedItems& history, const entry_list& paste_list) override;
    void pins_changed(const entry_list& pins) override;

private:
    // What the store's thread read and made of it.
    struct Restored {
        StoreOpenResult store; // its history moved into history
        SharedItems history;
        RepeatIndex index; // of history, when indexed
        bool indexed = false;
    };
    // The older part of the history, read after the newest items.
    struct Older {
        SharedItems history;
        RepeatIndex index;
        bool indexed = false;
        bool read = true; // false: they could not be read and stay in the store only
    };
    void opened(Restored& restored);
    void older_read(Older& older);
    void store_broken(const std::string& moved_to, const std::string& reason);
    void write_whole_once_merged();
    void write_failed(const std::string& reason);
    // False when nothing is to be sent; sends the whole lists when a failed
    // write left the store behind.
    bool ready_to_send();
    void send(StoreChange c);
    void send_all();
    void clear_stored_lists();
    // To the worker, or kept while held.
    void open_store(std::string upgrade_dump, bool read);
    void post(StoreChange c);

    ClipEngine& engine_;
    std::string path_;
    tell_fn tell_;
    bool on_ = false;               // changes are sent
    bool merged_ = true;            // the lists read at start are in the engine
    bool whole_on_merge_ = false;   // switched on: everything is written after the merge
    std::array<bool, 2> dropped_{}; // a list cleared or replaced before the merge
    bool resync_ = false;           // a write failed: the next change sends everything
    // History rows at the bottom of the store that the engine has not got
    // yet: the engine's positions are this far up in the store's.
    size_t older_pending_ = 0;
    bool write_failure_told_ = false;
    bool pins_open_ = false;   // the store is open and the pinned items go to it
    bool pins_read_ = false;   // the stored pinned items are in the engine
    bool open_on_pin_ = false; // no store yet: made with the first pin
    bool held_ = false;        // see hold()
    struct HeldOpen {
        std::string upgrade_dump;
        bool read = true;
    };
    std::optional<HeldOpen> held_open_;
    std::vector<StoreChange> held_changes_;
    std::unique_ptr<StoreWorker> worker_; // last: its callbacks use the above
};

} // namespace vell
