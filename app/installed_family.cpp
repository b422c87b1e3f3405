#include "app/installed_family.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace vell {

namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};

} // namespace

QString installed_family(const QString& wanted)
{
    // Qt's own list, read once it is populated: no fontconfig match.
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(wanted, Qt::CaseInsensitive))
        return wanted;
    const std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    if (!pattern)
        return wanted;
    const QByteArray name = wanted.toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    // The same rules fontconfig applies before its match: aliases, then the
    // generic families' preferred fonts, in order.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        const QString candidate = QString::fromUtf8(reinterpret_cast<const char*>(family));
        for (const QString& f : installed) {
            // A family several foundries make is listed as "Family [foundry]".
            const QStringView name = QStringView(f).left(f.indexOf(QLatin1String(" [")));
            if (name.compare(candidate, Qt::CaseInsensitive) == 0)
                return f;
        }
    }
    return wanted;
}

} // namespace vell
