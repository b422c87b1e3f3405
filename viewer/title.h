#pragma once
// The main window's title while an item is shown in the full window.

#include <string>
#include <string_view>

namespace vell {

// " • Vellichorandium v1.2" (UTF-8 bullet U+2022).
inline constexpr std::string_view title_suffix = " \xE2\x80\xA2 Vellichorandium v1.2";

// time_text(time) followed by the suffix; the suffix alone for time 0.
std::string window_title(double time);

} // namespace vell
