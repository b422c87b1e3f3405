#pragma once
// The form names families a system may lack; each lookup of a missing one
// makes fontconfig sort every font again. Resolved once here instead, to the
// family that would have been drawn anyway.

#include <QString>

namespace vell {

// `wanted` where it is installed; otherwise the first installed family
// fontconfig substitutes for it (its metric-compatible alias, else the
// default sans serif), or `wanted` when none is installed.
QString installed_family(const QString& wanted);

} // namespace vell
