// The chunked list the history box and the picker share, against a plain
// vector over a random run of appends, erasures and clears, with snapshots
// taken along the way that must never see a later change.
#include "core/shared_items.h"

#include <gtest/gtest.h>

#include <random>

using namespace vell;

namespace {

std::vector<const entry*> contents(const SharedItems& s)
{
    std::vector<const entry*> out;
    for (size_t i = 0; i < s.size(); ++i)
        out.push_back(s[i].get());
    // Walking newest first gives the same items the other way round.
    std::vector<const entry*> back;
    s.newest_first([&](const entry_ptr& e) {
        back.push_back(e.get());
        return true;
    });
    EXPECT_TRUE(std::equal(out.rbegin(), out.rend(), back.begin(), back.end()));
    // So do the iterator and a plain copy.
    std::vector<const entry*> walked, copied;
    for (const entry_ptr& e : s)
        walked.push_back(e.get());
    for (const entry_ptr& e : s.to_list())
        copied.push_back(e.get());
    EXPECT_EQ(walked, out);
    EXPECT_EQ(copied, out);
    return out;
}

std::vector<const entry*> contents(const entry_list& v)
{
    std::vector<const entry*> out;
    for (const entry_ptr& e : v)
        out.push_back(e.get());
    return out;
}

TEST(SharedItems, FollowsAVectorAndSnapshotsNeverChange)
{
    std::mt19937 rng(26);
    SharedItems list;
    entry_list plain;
    std::vector<std::pair<SharedItems, std::vector<const entry*>>> snapshots;
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 100;
        if (op < 70) {
            const int n = op < 5 ? 5000 : 1; // now and then a run past a chunk
            for (int k = 0; k < n; ++k) {
                auto e = make_item(entry());
                list.push_back(e);
                plain.push_back(e);
            }
        } else if (op < 95 && !plain.empty()) {
            const size_t first = rng() % plain.size();
            // A single item, the oldest few as a trim does, or a long run across chunks.
            const size_t count = op < 85 ? 1 : op < 90 ? 1 + rng() % 3 : 1 + rng() % 9000;
            const size_t at = op >= 85 && op < 90 ? 0 : first;
            list.erase(at, count);
            const size_t n = std::min(count, plain.size() - at);
            plain.erase(plain.begin() + std::ptrdiff_t(at), plain.begin() + std::ptrdiff_t(at + n));
        } else if (op == 99) {
            list.clear();
            plain.clear();
        } else if (op == 98 && !plain.empty()) {
            // The items moved out of a list whose chunks a snapshot may share, and back in.
            entry_list taken = list.take_all();
            ASSERT_TRUE(list.empty());
            ASSERT_EQ(contents(taken), contents(plain)) << "step " << step;
            list = SharedItems(std::move(taken));
        } else if (!plain.empty()) {
            list = SharedItems(plain); // an import
        }
        if (!plain.empty()) {
            const size_t at = rng() % plain.size();
            ASSERT_EQ(list.find(plain[at]), std::ptrdiff_t(at)) << "step " << step; // every item differs
        }
        ASSERT_EQ(list.size(), plain.size()) << "step " << step;
        if (step % 97 == 0)
            snapshots.emplace_back(list, contents(plain));
        if (step % 50 == 0) {
            ASSERT_EQ(contents(list), contents(plain)) << "step " << step;
        }
    }
    EXPECT_EQ(contents(list), contents(plain));
    for (auto& [snap, was] : snapshots)
        EXPECT_EQ(contents(snap), was);
    list.erase(0, list.size() + 10); // past the end: as many as there are
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.find(make_item(entry())), -1);
}

TEST(SharedItems, ASnapshotKeepsItsItemsAlive)
{
    SharedItems list{make_item(entry()), make_item(entry())};
    const entry* first = list[0].get();
    const SharedItems snap = list;
    list.erase(0, 1);
    list.push_back(make_item(entry()));
    EXPECT_EQ(snap[0].use_count(), 1) << "the snapshot alone holds it";
    EXPECT_EQ(snap[0].get(), first);
    EXPECT_EQ(snap.size(), 2u);
}

} // namespace
