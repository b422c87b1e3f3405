// The form's families resolved once: to the very face Qt itself would have
// drawn for the name (looked up the slow way, through its own fallbacks), so
// the form looks the same, and always to a family that is installed.
#include "app/installed_family.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace vell;

namespace {

QString drawn_with(const QString& family)
{
    QFont f(family);
    f.setPixelSize(11);
    f.setStyleHint(QFont::SansSerif);
    return QFontInfo(f).family();
}

} // namespace

TEST(InstalledFamily, SameFaceAsQtsOwnLookup)
{
    // Installed (in any case), missing with a metric-compatible alias, missing
    // with none, and a name no system has.
    for (const char* name : {"DejaVu Sans", "dejavu sans", "Liberation Sans", "Arial", "MS Sans Serif",
                             "Arial Unicode MS", "Helvetica", "No Such Family 7f3e"}) {
        SCOPED_TRACE(name);
        const QString resolved = installed_family(name);
        EXPECT_TRUE(QFontDatabase::families().contains(resolved, Qt::CaseInsensitive)) << resolved.toStdString();
        EXPECT_EQ(drawn_with(resolved).toStdString(), drawn_with(name).toStdString());
    }
}

TEST(InstalledFamily, InstalledNameKeptAsAsked)
{
    // Where the named family is there, it is used as named: the form looks as
    // designed on such a system.
    EXPECT_EQ(installed_family("DejaVu Sans"), "DejaVu Sans");
    EXPECT_EQ(installed_family("Liberation Sans"), "Liberation Sans");
    // What this machine has in place of the missing names (fonts-dejavu-core and
    // fonts-liberation, from scripts/setup.sh).
    EXPECT_EQ(installed_family("Arial"), "Liberation Sans");
    EXPECT_EQ(installed_family("MS Sans Serif"), "DejaVu Sans");
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
