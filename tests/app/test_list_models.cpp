// The history list box and the picker's rows over the engine: the right
// captions after a capture, a delete, a trim and an import, and a capture or a
// delete that moves only the lines it changes, never the whole list.
#include "app/caption_list.h"
#include "app/picker.h"
#include "app/widget_list_box.h"
#include "core/clip_engine.h"
#include "core/memory_clipboard.h"
#include "../core/fake_ui.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vell;

namespace {

// The engine's UI with a real list box for the history.
struct WidgetUi : vell::test::FakeUi {
    CaptionList view;
    WidgetListBox box{&view};
    ListBox& history_box() override { return box; }
};

QStringList shown(const QAbstractItemModel& m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, 0).data().toString();
    return out;
}

entry_ptr make_item(const std::u16string& text)
{
    entry e;
    clear_entry(e);
    e.txt_ok = true;
    copy_wide_limited(text, e.txt_mem, true, 1);
    e.set_txt(block_wide_text(e.txt_mem));
    describe_entry(e);
    return vell::make_item(std::move(e));
}

struct ListModels : ::testing::Test {
    MemoryClipboard cb;
    WidgetUi ui;
    ClipEngine engine{cb, ui};
    QAbstractItemModel& model = *ui.view.model();
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};

    void capture(std::u16string_view text)
    {
        cb.other_sets_text(text);
        engine.poll();
    }
};

TEST_F(ListModels, HistoryBoxFollowsCapturesDeletesTrimsAndImports)
{
    for (auto t : {u"one", u"two", u"three", u"four"})
        capture(t);
    EXPECT_EQ(shown(model), (QStringList{":one", ":two", ":three", ":four"}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 4);
    EXPECT_EQ(inserted.last().at(1).toInt(), 3) << "the new line is the only one inserted";
    EXPECT_EQ(inserted.last().at(2).toInt(), 3);

    capture(u"two"); // a repeat selects it and changes no line
    EXPECT_EQ(ui.view.currentRow(), 1);
    EXPECT_EQ(inserted.count(), 4);

    engine.mark_active_list(false);
    engine.select(false, 2);
    engine.delete_selected();
    EXPECT_EQ(shown(model), (QStringList{":one", ":two", ":four"}));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.last().at(1).toInt(), 2);
    EXPECT_EQ(removed.last().at(2).toInt(), 2);

    // A lower limit drops the oldest lines in one removal.
    engine.limits().max_hist = 2;
    capture(u"five");
    EXPECT_EQ(shown(model), (QStringList{":four", ":five"}));
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed.last().at(1).toInt(), 0);
    EXPECT_EQ(removed.last().at(2).toInt(), 1);
    EXPECT_EQ(ui.view.currentRow(), 1);
    EXPECT_EQ(resets.count(), 0);

    engine.limits().max_hist = 100;
    engine.replace_lists({make_item(u"a"), make_item(u"b"), make_item(u"c")}, {});
    EXPECT_EQ(shown(model), (QStringList{":a", ":b", ":c"}));
    capture(u"a"); // the imported item is the repeat
    EXPECT_EQ(ui.view.currentRow(), 0);
    EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(ListModels, TheBoxShowsTheEnginesSelection)
{
    for (auto t : {u"one", u"two", u"three"})
        capture(t);
    EXPECT_EQ(engine.selected(false), 2) << "a capture selects the new item";
    EXPECT_EQ(WidgetListBox::user_selection(&ui.view), 2);

    engine.select(false, 0);
    EXPECT_EQ(WidgetListBox::user_selection(&ui.view), 0);
    engine.select(false, 3); // beyond the list: none
    EXPECT_EQ(engine.selected(false), -1);
    EXPECT_EQ(WidgetListBox::user_selection(&ui.view), -1);

    // A line the user picked in the box is the one Take puts back.
    ui.view.setCurrentRow(1);
    engine.user_selected(false, WidgetListBox::user_selection(&ui.view));
    engine.mark_active_list(false);
    engine.take();
    bool text_put = false;
    for (const auto& f : cb.formats())
        text_put = text_put || (f.id == CF_UNICODETEXT && f.bytes == MemoryClipboard::wide_bytes(u"two"));
    EXPECT_TRUE(text_put);
    EXPECT_EQ(WidgetListBox::user_selection(&ui.view), 1);
}

// The box draws and hit-tests its lines by row alone: the selected line is in
// sight and under the mouse after captures, Home, End and Page Up, a click, a
// trim at the top, a delete in the middle and a reset to fewer lines.
TEST_F(ListModels, TheSelectedLineStaysInSightAndUnderTheMouse)
{
    CaptionList& view = ui.view;
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.resize(120, view.line_height() * 10 + 2 * view.frameWidth());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.viewport()->height(), view.line_height() * 10);
    auto in_sight = [&](int row) {
        const QRect r = view.visualRect(model.index(row, 0));
        return row >= 0 && view.viewport()->rect().contains(r) && view.indexAt(r.center()).row() == row &&
               view.indexAt(r.topLeft()).row() == row && view.indexAt(r.bottomLeft()).row() == row;
    };
    for (int i = 0; i < 100; ++i)
        capture(u"line " + QString::number(i).toStdU16String());
    EXPECT_EQ(view.currentRow(), 99);
    EXPECT_TRUE(in_sight(99));
    EXPECT_FALSE(in_sight(89)) << "ten lines in sight";
    EXPECT_TRUE(in_sight(90));

    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.currentRow(), 0);
    EXPECT_TRUE(in_sight(0));
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.currentRow(), 99);
    EXPECT_TRUE(in_sight(99));
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(view.currentRow(), 90);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.currentRow(), 89);
    EXPECT_TRUE(in_sight(89));

    const QRect line = view.visualRect(model.index(93, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, line.center());
    EXPECT_EQ(WidgetListBox::user_selection(&view), 93);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, line.topLeft() + QPoint(1, -1));
    EXPECT_EQ(WidgetListBox::user_selection(&view), 92) << "the line above, one pixel up";

    // A capture at the limit drops the 51 oldest lines from the top.
    engine.limits().max_hist = 50;
    capture(u"new");
    ASSERT_EQ(model.rowCount(), 50);
    EXPECT_EQ(shown(model).first(), ":line 51");
    EXPECT_EQ(view.currentRow(), 49);
    EXPECT_TRUE(in_sight(49));
    EXPECT_EQ(view.indexAt(view.visualRect(model.index(49, 0)).center()).data().toString(), ":new");

    engine.mark_active_list(false);
    engine.select(false, 20);
    EXPECT_TRUE(in_sight(20));
    engine.delete_selected();
    ASSERT_EQ(model.rowCount(), 49);
    EXPECT_EQ(model.index(20, 0).data().toString(), ":line 72");
    EXPECT_EQ(view.indexAt(view.visualRect(model.index(20, 0)).center()).data().toString(), ":line 72");

    engine.select(false, 48);
    engine.replace_lists({make_item(u"a"), make_item(u"b"), make_item(u"c")}, {});
    EXPECT_EQ(view.verticalScrollBar()->value(), 0) << "three lines need no scrolling";
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(in_sight(row)) << row;
    EXPECT_FALSE(view.indexAt(QPoint(1, view.line_height() * 3 + 1)).isValid()) << "below the last line";
}

TEST(PickModelRows, WholeHistoryThenFilteredRows)
{
    PickModel m;
    std::vector<entry_ptr> items{make_item(u"old"), make_item(u"mid"), make_item(u"new"), make_item(u"pin")};
    m.show_all(items, 1);
    EXPECT_EQ(shown(m), (QStringList{":pin", ":new", ":mid", ":old"})) << "the pinned item, then newest first";
    EXPECT_EQ(m.pinned_rows(), 1);
    EXPECT_EQ(m.item(1), items[2]);
    EXPECT_EQ(m.row_of(items[0].get()), 3);
    EXPECT_EQ(m.row_of(items[3].get(), 1), -1) << "looked for from row 1 on";

    // A filter's rows replace the whole history, whatever came before.
    m.show_matches(items, 1);
    EXPECT_EQ(m.rowCount(), 0);
    m.append({PickRow{1, items[1].get(), u"\u2026excerpt"}, PickRow{0, items[0].get(), {}}});
    EXPECT_EQ(shown(m), (QStringList{":mid", ":old"}));
    EXPECT_EQ(m.pinned_rows(), 0);
    EXPECT_EQ(m.item(1), items[0]);
    EXPECT_EQ(m.index(0, 0).data(PickModel::ExcerptRole).toString(), QString::fromUtf16(u"\u2026excerpt"));
    EXPECT_EQ(m.index(1, 0).data(PickModel::ExcerptRole).toString(), QString());

    // An item gone from the history: its row shows nothing and gives no
    // item until the next refresh, though the rows' snapshot still holds it.
    const entry_ptr mid = items[1];
    m.forget(items[1].get());
    items.erase(items.begin() + 1);
    EXPECT_GT(mid.use_count(), 1) << "held by the rows' snapshot besides this test";
    EXPECT_EQ(m.item(0), nullptr);
    EXPECT_EQ(m.index(0, 0).data().toString(), QString());
    EXPECT_EQ(m.item(1), items[0]);
    m.forget_all();
    EXPECT_EQ(m.item(1), nullptr);
    m.show_all(items);
    EXPECT_EQ(mid.use_count(), 1) << "the new snapshot lets it go";
    EXPECT_EQ(shown(m), (QStringList{":pin", ":new", ":old"}));
}

TEST(PickModelRows, AMillionRowsReachTheViewASliceAtATime)
{
    entry_list many(250000, make_item(u"same"));
    many.push_back(make_item(u"last"));
    PickModel m;
    m.show_all(many);
    EXPECT_LT(m.rowCount(), m.total()) << "not every row at once";
    EXPECT_EQ(m.total(), 250001);
    EXPECT_EQ(m.index(0, 0).data().toString(), QString(":last"));
    m.show_up_to(200000);
    EXPECT_GE(m.rowCount(), 200001);
    QTRY_COMPARE(m.rowCount(), 250001);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
