#pragma once
// The reading side of the Wayland selection's thread: the offers the
// compositor makes, the current selection and its serial, and the reads
// under way, each a set of pipes in the thread's poll.

#include "core/unique_fd.h"
#include "platform/clipboard_sinks.h"
#include "platform/wayland_poll.h"
#include "platform/wayland_selection.h"

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct wl_callback;
struct wl_proxy;

namespace vell {

class WaylandConnection;

class WaylandReader {
public:
    using clock = std::chrono::steady_clock;
    struct limits {
        size_t bytes = size_t(16) << 20;
        std::chrono::milliseconds timeout{2000};
    };
    // The bytes of a source of ours, by its serial; null when it is gone.
    using own_offering = std::function<const wayland_offering*(uint64_t serial)>;

    // Our own sources offer a type that starts with `own_stem` and ends with
    // their serial. `connection` outlives the reader.
    WaylandReader(const WaylandSelection::callbacks& cb, std::string own_stem, own_offering own,
                  WaylandConnection& connection);
    WaylandReader(const WaylandReader&) = delete;
    WaylandReader& operator=(const WaylandReader&) = delete;

    // Any thread; taken up from the next read on.
    void set_limits(limits l);

    // The device's events.
    void on_data_offer(wl_proxy* proxy);
    void on_selection(wl_proxy* proxy);
    void on_primary_selection(wl_proxy* proxy);

    uint64_t serial() const { return serial_; }
    // Reads the selection of that serial again, when it is the current one and not being read.
    void reread(uint64_t serial);
    // A write with no compositor: the change the writer waits for comes as
    // a selection that holds nothing.
    void empty_without_compositor();
    // The compositor went: reads under way end unread and the offers go.
    void drop_all();

    // Adds the pipes of the reads under way and their deadlines.
    void prepare(wayland_poll& p);
    // Takes what the pipes polled in `p` hold.
    void serve(const wayland_poll& p);
    // Ends the reads past their deadline as unread.
    void expire();

private:
    struct offer {
        wl_proxy* proxy = nullptr;
        std::vector<std::string> types;
    };
    struct transfer {
        UniqueFd fd;
        clip_kind kind = clip_kind::none; // none: the secret mark
        std::string type;
        std::unique_ptr<PieceSink> sink;
        bool large = false;
    };
    struct callback_deleter {
        void operator()(wl_callback* cb) const;
    };
    struct read_job {
        uint64_t serial = 0;
        wl_proxy* offer = nullptr;
        clock::time_point deadline;
        bool hint_stage = false;
        std::vector<transfer> pipes;
        ClipboardSnapshot result;
        size_t blocks_opened = 0;
        size_t block_bytes = 0;
        // A sync sent after the blocks came back empty; see end_blocks.
        std::unique_ptr<wl_callback, callback_deleter> confirm;
    };
    // Where a job's pipes are in the poll: its serial, first index, count.
    struct pipes_at {
        uint64_t serial;
        size_t at, count;
    };

    void refresh_limits();
    void on_offer_type(wl_proxy* proxy, const char* mime);
    void forget_offer(wl_proxy* proxy);
    bool is_own(wl_proxy* proxy) const;
    read_job* job_for(uint64_t serial);
    void start_job(const offer& o);
    std::unique_ptr<PieceSink> make_sink(clip_kind kind, const std::string& type) const;
    bool take_own(read_job& job, const offer& o);
    void open_block_pipes(read_job& job);
    void open_pipe(read_job& job, clip_kind kind, const std::string& type);
    void serve_pipes(read_job& job, const wayland_poll& p, size_t at, size_t count);
    void drain(read_job& job, transfer& t);
    void end_blocks(read_job& job);
    void on_confirmed(wl_callback* cb);
    void finish_replaced(read_job& job);
    void finish_job(read_job& job);
    void deliver(uint64_t serial, ClipboardSnapshot s);

    const WaylandSelection::callbacks& cb_;
    const std::string own_stem_;
    own_offering own_;
    WaylandConnection& connection_;

    std::mutex limits_mutex_;
    std::optional<limits> next_limits_; // guarded by limits_mutex_
    limits limits_;
    std::vector<char> piece_;

    std::map<wl_proxy*, offer> offers_;
    wl_proxy* selection_ = nullptr;
    uint64_t serial_ = 0;
    // Reads under way, oldest first: a newer selection never cancels an older read.
    std::list<read_job> jobs_;
    static constexpr size_t max_jobs = 16;
    std::vector<pipes_at> polled_;
};

} // namespace vell
