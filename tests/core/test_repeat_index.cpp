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
        auto e = std::make_shared<entry>();
        clear_entry(*e);
        e->txt_ok = true;
        copy_wide_limited(text, e->txt_mem, true, 1);
        e->set_txt(block_wide_text(e->txt_mem));
        describe_entry(*e);
        return e;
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
