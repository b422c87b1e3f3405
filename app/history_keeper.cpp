#include "app/history_keeper.h"

#include "core/logging.h"

#include <QMetaObject>

#include <unistd.h>

namespace vell {

HistoryKeeper::HistoryKeeper(ClipEngine& engine, std::string store_path, tell_fn tell, QObject* parent)
    : QObject(parent), engine_(engine), path_(std::move(store_path)), tell_(std::move(tell))
{
    // The worker's reports come to the GUI thread; posted to this object,
    // they are dropped with it.
    worker_ = std::make_unique<StoreWorker>(
        [this](StoreOpenResult r) {
            auto result = std::make_shared<Restored>();
            result->store = std::move(r);
            // At a million items the chunks and the index are the long part of
            // a restore: made here, on the store's thread.
            result->history = SharedItems(std::move(result->store.lists.history));
            try {
                result->index.rebuild(result->history);
                result->indexed = true;
            } catch (const std::bad_alloc&) {
                result->index.clear(); // the merge tries again
            }
            QMetaObject::invokeMethod(
                this, [this, result] { opened(*result); }, Qt::QueuedConnection);
        },
        [this](const std::string& reason) {
            QMetaObject::invokeMethod(
                this, [this, reason] { write_failed(reason); }, Qt::QueuedConnection);
        },
        [this](entry_list items, bool read) {
            auto older = std::make_shared<Older>();
            older->read = read;
            older->history = SharedItems(std::move(items));
            try {
                // The newest items go on top of these on the GUI thread.
                older->index.rebuild(older->history, 2 * StoreWorker::newest_first);
                older->indexed = true;
            } catch (const std::bad_alloc&) {
                older->index.clear();
            }
            QMetaObject::invokeMethod(
                this, [this, older] { older_read(*older); }, Qt::QueuedConnection);
        },
        [this](const std::string& moved_to, const std::string& reason) {
            QMetaObject::invokeMethod(
                this, [this, moved_to, reason] { store_broken(moved_to, reason); }, Qt::QueuedConnection);
        });
    engine_.set_journal(this);
}

HistoryKeeper::~HistoryKeeper()
{
    engine_.set_journal(nullptr);
    release();
    if (on_ && merged_ && resync_ && !older_pending_)
        send_all(); // the last chance to put right what a failed write left behind
    worker_.reset();
}

void HistoryKeeper::restore(const std::string& upgrade_dump, bool keep_lists)
{
    if (!keep_lists) {
        if (::access(path_.c_str(), F_OK) == 0)
            open_store({}, false);
        else
            open_on_pin_ = true;
        return;
    }
    on_ = true;
    merged_ = false;
    whole_on_merge_ = false;
    dropped_ = {};
    open_store(upgrade_dump, true);
}

void HistoryKeeper::release()
{
    if (!held_)
        return;
    held_ = false;
    if (held_open_)
        worker_->open(path_, std::move(held_open_->upgrade_dump), held_open_->read);
    held_open_.reset();
    for (StoreChange& c : held_changes_)
        worker_->send(std::move(c));
    held_changes_.clear();
}

void HistoryKeeper::open_store(std::string upgrade_dump, bool read)
{
    if (held_)
        held_open_ = HeldOpen{std::move(upgrade_dump), read};
    else
        worker_->open(path_, std::move(upgrade_dump), read);
}

void HistoryKeeper::post(StoreChange c)
{
    if (held_)
        held_changes_.push_back(std::move(c));
    else
        worker_->send(std::move(c));
}

void HistoryKeeper::switch_on()
{
    release();
    if (on_ || !merged_)
        return;
    // Nothing goes to the store until its lists are merged and written whole.
    merged_ = false;
    open_on_pin_ = false;
    whole_on_merge_ = true;
    dropped_ = {};
    worker_->open(path_, {}, true);
}

void HistoryKeeper::switch_off()
{
    release();
    on_ = false;
    merged_ = true;
    resync_ = false;
    if (engine_.pins().empty() || !pins_open_) {
        pins_open_ = false;
        open_on_pin_ = true;
        worker_->remove();
        return;
    }
    clear_stored_lists();
}

void HistoryKeeper::clear_stored_lists()
{
    post(StoreChange{StoreChange::Kind::replace});
}

void HistoryKeeper::opened(Restored& restored)
{
    const StoreOpenResult& r = restored.store;
    older_pending_ = 0;
    const bool usable = r.outcome != StoreOpen::locked && r.outcome != StoreOpen::unusable;
    pins_open_ = usable;
    if (usable)
        open_on_pin_ = false;
    if (usable && !pins_read_) {
        pins_read_ = true;
        engine_.merge_restored_pins(r.pins);
    }
    if (merged_) {
        // The lists are not kept (off at start, or switched off meanwhile):
        // the store holds the pinned items only.
        if (usable) {
            clear_stored_lists();
            if (r.outcome == StoreOpen::replaced) {
                qCWarning(lcFiles) << "history store broken, moved aside:" << r.path.c_str() << "->"
                                   << r.moved_to.c_str() << r.reason.c_str();
                tell_("The history store " + r.path + " could not be read (" + r.reason + ").\n\nIt was moved to " +
                          r.moved_to + " and Vellichorandium starts with no pinned items.",
                      false);
            }
        } else {
            qCWarning(lcFiles) << "history store not usable:" << r.path.c_str() << r.reason.c_str();
            tell_("Cannot use the history store " + r.path +
                      (r.reason.empty() ? std::string(": another copy of Vellichorandium uses it") : ": " + r.reason) +
                      "\n\nVellichorandium keeps its pinned items in memory only until it quits.",
                  false);
        }
        return;
    }
    switch (r.outcome) {
    case StoreOpen::opened:
    case StoreOpen::created:
    case StoreOpen::upgraded: break;
    case StoreOpen::replaced:
        qCWarning(lcFiles) << "history store broken, moved aside:" << r.path.c_str() << "->" << r.moved_to.c_str()
                           << r.reason.c_str();
        tell_("The history store " + r.path + " could not be read (" + r.reason + ").\n\nIt was moved to " +
                  r.moved_to + " and Vellichorandium starts with an empty history.",
              false);
        break;
    case StoreOpen::locked:
        qCWarning(lcFiles) << "history store locked:" << r.path.c_str();
        on_ = false;
        merged_ = true;
        tell_("The history store " + r.path +
                  " is in use by another copy of Vellichorandium.\n\nThis copy keeps its history in memory "
                  "only until it quits.",
              false);
        return;
    case StoreOpen::unusable:
        qCWarning(lcFiles) << "history store unusable:" << r.path.c_str() << r.reason.c_str();
        on_ = false;
        merged_ = true;
        tell_("Cannot use the history store " + r.path + ": " + r.reason +
                  "\n\nVellichorandium keeps its history in memory only until it quits.",
              false);
        return;
    }
    merged_ = true;
    SharedItems history = std::move(restored.history);
    entry_list paste_list = std::move(restored.store.lists.paste_list);
    if (dropped_[size_t(ListId::history)]) {
        history.clear();
        restored.index.clear();
    }
    if (dropped_[size_t(ListId::paste)])
        paste_list.clear();
    // Erasures the merge reports are in the merged lists' terms, above the
    // older items still to come.
    older_pending_ = dropped_[size_t(ListId::history)] ? 0 : r.older;
    if (!restored.indexed)
        restored.index.rebuild(history);
    engine_.merge_restored(std::move(history), std::move(paste_list), std::move(restored.index), older_pending_ > 0);
    write_whole_once_merged();
}

// Switched on while running: the store gets the whole lists once they are
// whole in the window, the older items too.
void HistoryKeeper::write_whole_once_merged()
{
    if (!whole_on_merge_ || !merged_ || older_pending_)
        return;
    whole_on_merge_ = false;
    on_ = true;
    send_all();
}

void HistoryKeeper::older_read(Older& older)
{
    if (!older_pending_)
        return; // the history was cleared or replaced meanwhile
    if (!older.read) {
        // They stay in the store, below what the window shows, unless the
        // store is to be written whole.
        if (whole_on_merge_) {
            older_pending_ = 0;
            write_whole_once_merged();
        }
        return;
    }
    older_pending_ = 0; // the merge's erasures are in the merged list's terms
    if (!older.indexed)
        older.index.rebuild(older.history);
    engine_.merge_older(std::move(older.history), std::move(older.index));
    write_whole_once_merged();
    if (on_ && resync_)
        send_all();
}

// The quick check after the reads found the store damaged: what was read of
// it is in the lists, and a new store gets them whole.
void HistoryKeeper::store_broken(const std::string& moved_to, const std::string& reason)
{
    qCWarning(lcFiles) << "history store broken, moved aside:" << path_.c_str() << "->" << moved_to.c_str()
                       << reason.c_str();
    older_pending_ = 0;
    if (moved_to.empty()) {
        on_ = false;
        pins_open_ = false;
        tell_("The history store " + path_ + " is damaged (" + reason +
                  ").\n\nVellichorandium keeps its history in memory only until it quits.",
              false);
        return;
    }
    tell_("The history store " + path_ + " is damaged (" + reason + ").\n\nIt was moved to " + moved_to +
              "; the items read from it stay in the window and are written to a new store.",
          false);
    resync_ = true;
    if (on_ && merged_) {
        send_all();
    } else if (pins_open_) {
        resync_ = false;
        clear_stored_lists();
        StoreChange p{StoreChange::Kind::pins};
        p.pins = engine_.pins();
        post(std::move(p));
    }
}

void HistoryKeeper::write_failed(const std::string& reason)
{
    if (!on_ && !pins_open_)
        return;
    qCWarning(lcFiles) << "history store write failed:" << path_.c_str() << reason.c_str();
    resync_ = true;
    if (write_failure_told_)
        return;
    write_failure_told_ = true;
    tell_("The history could not be written to " + path_ + ": " + reason +
              "\n\nVellichorandium keeps capturing and tries again with the next change.",
          true);
}

bool HistoryKeeper::ready_to_send()
{
    if (!on_)
        return false;
    if (resync_ && merged_) {
        // The store takes only a whole copy, and the window's is whole only
        // once the older items are in.
        if (!older_pending_)
            send_all();
        return false;
    }
    return true;
}

void HistoryKeeper::send(StoreChange c)
{
    c.before_restore = !merged_;
    post(std::move(c));
}

void HistoryKeeper::send_all()
{
    resync_ = false;
    StoreChange c{StoreChange::Kind::replace};
    c.history = engine_.history();
    c.paste_list = engine_.paste_list();
    post(std::move(c));
    StoreChange p{StoreChange::Kind::pins};
    p.pins = engine_.pins();
    post(std::move(p));
}

void HistoryKeeper::appended(ListId list, const entry_ptr& item)
{
    if (!ready_to_send())
        return;
    StoreChange c{StoreChange::Kind::append, list};
    c.item = item;
    send(std::move(c));
}

void HistoryKeeper::erased(ListId list, size_t first, size_t count)
{
    if (!ready_to_send())
        return;
    if (list == ListId::history)
        first += older_pending_;
    StoreChange c{StoreChange::Kind::erase, list, first, count};
    send(std::move(c));
}

void HistoryKeeper::cleared(ListId list)
{
    if (!merged_)
        dropped_[size_t(list)] = true;
    if (list == ListId::history) {
        older_pending_ = 0;
        write_whole_once_merged();
    }
    if (!ready_to_send())
        return;
    send(StoreChange{StoreChange::Kind::clear, list});
}

void HistoryKeeper::pins_changed(const entry_list& pins)
{
    if (open_on_pin_) {
        // Without kept lists the store is made for the first pin.
        open_on_pin_ = false;
        pins_read_ = true;
        open_store({}, false);
        pins_open_ = true;
    }
    if (!pins_open_ && !(on_ && !merged_))
        return;
    // After a failed write the store takes nothing but a whole new copy.
    if (resync_ && merged_ && !older_pending_) {
        if (on_) {
            send_all();
            return;
        }
        resync_ = false;
        clear_stored_lists();
    }
    // Sent while the store is read too: the merge then sends the whole shelf again.
    StoreChange c{StoreChange::Kind::pins};
    c.pins = pins;
    post(std::move(c));
}

void HistoryKeeper::replaced(const SharedItems& history, const entry_list& paste_list)
{
    if (!merged_)
        dropped_ = {true, true};
    older_pending_ = 0;
    if (whole_on_merge_ && merged_) {
        write_whole_once_merged();
        return;
    }
    if (!on_)
        return;
    resync_ = false;
    StoreChange c{StoreChange::Kind::replace};
    c.history = history;
    c.paste_list = paste_list;
    send(std::move(c));
}

} // namespace vell
