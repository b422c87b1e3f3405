/*
 * Puts an item's time, if it has one, before the fixed suffix.
 */
#include "viewer/title.h"

#include "core/entry.h"

namespace vell {

std::string window_title(double time)
{
    std::string title = time != 0 ? time_text(time) : std::string();
    title.append(title_suffix);
    return title;
}

} // namespace vell
