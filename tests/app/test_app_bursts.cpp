// Copies in quick succession: every copy whose contents were read ends up in
// the history, in order, however soon the next copy follows. Copies on a
// timer beside CPU hogs depend on the scheduler, so they are measured in
// bench_capture instead. copy_loop (a small owner of ours) copies; a window of it
// that lost the clipboard still answers, as a program finishing a paste does.
#include "app_support.h"

#include <gtest/gtest.h>


#include <vector>

using namespace vell;
using namespace vell::test;

namespace {

struct Bursts : ::testing::Test {
    FormFixture fx;
    MainForm& form = *fx.form;
    QProcess loop;

    ~Bursts() override
    {
        loop.closeWriteChannel();
        if (!loop.waitForFinished(5000)) {
            loop.kill();
            loop.waitForFinished(2000);
        }
    }

    // Every copy, in the order made, and nothing else.
    ::testing::AssertionResult holds_copies(int n)
    {
        QStringList want;
        for (int i = 1; i <= n; ++i)
            want << QString(":copy %1").arg(i);
        wait_until([&] { return form.engine().history_count() >= n; }, 120000);
        QTest::qWait(500); // nothing more follows
        const QStringList got = captions(form.controls().list);
        if (got == want)
            return ::testing::AssertionSuccess();
        QStringList missing;
        for (const QString& w : want)
            if (!got.contains(w))
                missing << w;
        return ::testing::AssertionFailure()
               << got.size() << " items; missing " << missing.size() << ": "
               << missing.mid(0, 20).join(", ").toStdString() << (got.size() == n ? " (out of order)" : "");
    }
};

TEST_F(Bursts, AnOwnerCopyingAgainAsSoonAsItIsReadLosesNoCopy)
{
    loop.start(VELL_COPY_LOOP, {"--after-read", "300"});
    ASSERT_TRUE(loop.waitForStarted(5000));
    EXPECT_TRUE(holds_copies(300));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
