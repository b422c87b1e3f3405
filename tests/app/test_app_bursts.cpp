// Copies in quick succession: every copy whose contents were read ends up in
// the history, in order, however soon the next copy follows and however busy
// the machine is. copy_loop (a small owner of ours) copies; a window of it
// that lost the clipboard still answers, as a program finishing a paste does.
#include "app_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace vell;
using namespace vell::test;

namespace {

// Two processes that only burn CPU, as other jobs on a loaded machine; gone
// with this object.
struct CpuHogs {
    std::vector<pid_t> pids;
    explicit CpuHogs(int n)
    {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~CpuHogs()
    {
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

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
        return ::testing::AssertionFailure() << got.size() << " items; missing " << missing.size() << ": "
                                             << missing.mid(0, 20).join(", ").toStdString()
                                             << (got.size() == n ? " (out of order)" : "");
    }
};

TEST_F(Bursts, AnOwnerCopyingAgainAsSoonAsItIsReadLosesNoCopy)
{
    loop.start(VELL_COPY_LOOP, {"--after-read", "300"});
    ASSERT_TRUE(loop.waitForStarted(5000));
    EXPECT_TRUE(holds_copies(300));
}

TEST_F(Bursts, CopiesFifteenMsApartBesideTwoCpuHogsAreAllKept)
{
    CpuHogs hogs(2);
    loop.start(VELL_COPY_LOOP, {"--every", "15", "200"});
    ASSERT_TRUE(loop.waitForStarted(5000));
    EXPECT_TRUE(holds_copies(200));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
