// The repeat a capture finds through the engine's index, against a plain scan
// of the history, over random runs of captures, deletes, trims, imports and
// restores.
#include "core/clip_engine.h"
#include "core/clipboard_io.h"
#include "fake_ui.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace vell;

namespace {

struct RepeatIndexRun : vell::test::EngineTest {
    std::set<uint32_t> seen; // every hash any item ever had, gone ones included

    static entry_ptr make_item(const std::u16string& text)
    {
        entry e;
        clear_entry(e);
        e.txt_ok = true;
        copy_wide_limited(text, e.txt_mem, true, 1);
        e.set_txt(block_wide_text(e.txt_mem));
        describe_entry(e);
        return vell::make_item(std::move(e));
    }

    // The newest position with hash, by looking at every item.
    std::optional<size_t> scan(uint32_t hash) const
    {
        const auto& h = engine.history();
        for (size_t i = h.size(); i-- > 0;)
            if (h[i]->hash == hash)
                return i;
        return std::nullopt;
    }

    void check(int step, const char* op)
    {
        for (const entry_ptr& e : engine.history())
            seen.insert(e->hash);
        for (uint32_t h : seen)
            ASSERT_EQ(engine.repeat_of(h), scan(h)) << "step " << step << " after " << op << ", hash " << h;
        ASSERT_EQ(ui.list.count(), engine.history_count()) << "step " << step << " after " << op;
    }
};

TEST_F(RepeatIndexRun, AgreesWithAPlainScan)
{
    std::mt19937 rng(2612);
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    // A small vocabulary, so that repeats are frequent; items with no text
    // all hash to 0 and so share a hash while differing.
    auto text = [&] { return u"item " + std::u16string(1, char16_t(u'a' + pick(14))); };
    int fresh = 0;
    engine.poll();
    for (int step = 0; step < 3000; ++step) {
        const int op = pick(20);
        const char* name = "";
        if (op < 10) {
            name = "capture";
            if (pick(8) == 0)
                copy(u"", "<html>" + std::to_string(pick(3)) + "</html>");
            else
                copy(text());
            engine.poll();
            // The item selected is the newest with the captured hash.
            const int sel = ui.list.selected();
            ASSERT_GE(sel, 0) << "step " << step;
            ASSERT_EQ(scan(engine.history()[size_t(sel)]->hash), size_t(sel)) << "step " << step;
        } else if (op < 14) {
            name = "delete";
            if (engine.history_count() == 0)
                continue;
            engine.mark_active_list(false);
            engine.select(false, pick(engine.history_count()));
            engine.delete_selected();
        } else if (op < 16) {
            name = "trim";
            engine.limits().max_hist = 1 + pick(std::max(1, engine.history_count()));
            copy(u"fresh " + from_8bit(std::to_string(fresh++)));
            engine.poll();
            ASSERT_LE(engine.history_count(), engine.limits().max_hist);
            engine.limits().max_hist = 100000;
        } else if (op < 18) {
            name = "import";
            entry_list items;
            for (int k = pick(30); k > 0; --k)
                items.push_back(make_item(text()));
            engine.replace_lists(std::move(items), {});
        } else if (op < 19) {
            name = "restore";
            entry_list items;
            for (int k = pick(20); k > 0; --k)
                items.push_back(make_item(text()));
            engine.merge_restored(std::move(items), {});
        } else {
            name = "clear";
            if (pick(4) != 0)
                continue;
            engine.clear_history();
        }
        check(step, name);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(seen.size(), 10u);
}

} // namespace

namespace {

// The index alone against a plain list of hashes: hashes from a small range
// (so that many share a hash and runs of the table collide), erasures
// anywhere, and serials started again often.
TEST(RepeatIndexTable, AgreesWithAPlainListAcrossCollisionsErasuresAndRenumbering)
{
    for (const uint32_t limit : {UINT32_MAX - 1, 40u}) {
        SCOPED_TRACE(limit);
        std::mt19937 rng(26);
        auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
        RepeatIndex index(limit);
        SharedItems items;
        auto item = [](uint32_t hash) {
            entry e;
            e.hash = hash;
            return vell::make_item(std::move(e));
        };
        for (int step = 0; step < 4000; ++step) {
            const size_t op = pick(10);
            if (op < 6 || items.empty()) {
                // Spread over the whole range too, so that high and low bits both vary.
                const uint32_t h = pick(2) ? uint32_t(pick(60)) : uint32_t(pick(60)) << 26;
                items.push_back(item(h));
                index.appended(items);
            } else if (op < 9) {
                const size_t first = pick(items.size());
                const size_t count = 1 + pick(std::min<size_t>(items.size() - first, op == 8 ? 200 : 3));
                index.erased(items, first, count);
                items.erase(first, count);
            } else if (pick(10) == 0) {
                index.rebuild(items);
            }
            ASSERT_EQ(index.size(), items.size()) << step;
            for (uint32_t base = 0; base < 60; ++base)
                for (const uint32_t h : {base, base << 26}) {
                    std::optional<size_t> plain;
                    for (size_t i = items.size(); i-- > 0;)
                        if (items[i]->hash == h) {
                            plain = i;
                            break;
                        }
                    ASSERT_EQ(index.newest(items, h), plain) << "step " << step << ", hash " << h;
                }
        }
    }
}

} // namespace
