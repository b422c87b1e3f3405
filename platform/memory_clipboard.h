#pragma once
// An in-process model of a clipboard shared by several programs, for tests of
// the logic: ordered formats, one opener at a time, data-less formats, one id
// per name, and an "other program" that can hold it open or replace it.

#include "core/clipboard.h"

#include <map>
#include <string>
#include <vector>

namespace vell {

class MemoryClipboard : public Clipboard {
public:
    struct format_entry {
        format_id id;
        bool has_data;
        std::string bytes;
    };

    format_id register_format(std::string_view name) override;
    // Refused while another program holds the clipboard open.
    bool offer(const std::vector<OfferedBlock>& blocks) override;
    bool open() override;
    void close() override;
    void empty() override;
    format_id next_format(format_id after) override;
    std::optional<std::string_view> get_data(format_id id) override;
    void set_data(format_id id, std::string_view bytes) override;
    void set_marker(format_id id) override;
    uint64_t change_count() const override { return changes_; }
    bool owner_gone() const override { return owner_gone_; }

    // What another program does.
    void other_holds_open(bool held) { other_open_ = held; }
    // Another program empties the clipboard and puts these formats, in order.
    void other_sets(std::vector<format_entry> formats);
    void other_sets_text(std::u16string_view text); // CF_UNICODETEXT only
    // Another program adds one format after the current ones.
    void other_adds(format_entry f);
    // The program that copied ends: its formats go with it.
    void other_exits();

    const std::vector<format_entry>& formats() const { return formats_; }
    bool is_open() const { return open_; }
    int opens() const { return opens_; }

    static std::string wide_bytes(std::u16string_view text); // UTF-16LE with terminator

private:
    std::map<std::string, format_id> names_;
    format_id next_id_ = 0xC000;
    std::vector<format_entry> formats_;
    bool open_ = false;
    bool other_open_ = false;
    int opens_ = 0;
    uint64_t changes_ = 0;
    bool owner_gone_ = false;
};

} // namespace vell
