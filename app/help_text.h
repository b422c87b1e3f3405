/*
 * Holds the help message as a compile-time constant and makes the copy that is shown. The constant
 * names the page file only by its short name; help_text swaps that for the path it is given, so
 * the constant itself never changes.
 */
#pragma once

#include <string>
#include <string_view>

namespace vell {

// Shown by the Help button; lines joined by CR LF, none after the last.
inline constexpr std::string_view help_text_template =
    "\r\n"
    "Clipboard history manager for the Linux desktop.\r\n"
    "\r\n"
    "This program watches the clipboard (X11, or Wayland through data-control) and checks for new texts. Then "
    "it copies TXT, RTF and HTM (if any of that existed in the clipboard) to the history-list, where user can "
    "take back anything that was copied before.\r\n"
    "Application uses some predefined hotkeys with \"Win+Ctrl\" key combination, it may not work if those "
    "shortcuts are already busy by something else (on Wayland, bind keys to \"vellichorandium COMMAND\")\r\n"
    "\r\n"
    "Closing main window will hide it to a small square that always stays on top, you can drag it with mouse "
    "(also you can minimise the main window to a tray icon). double click to show the window again. Right "
    "click (Alt or Application key) to get a context menu with shortcuts.\r\n"
    "\r\n"
    "TXT, RTF and HTM buttons will show you contents of list items in simple text format, Rich text format "
    "component, or with a browser frame. Limitations:\r\n"
    "TXT shows every language, but a line over 10000 characters is not wrapped.\r\n"
    "A text with such a long line is shown only up to its first million characters.\r\n"
    "HTM is working by saving to \"tmp.htm\" and displaying it in a viewer that loads nothing else.\r\n"
    "\r\n"
    "Meaning of icon color:\r\n"
    "Dark blue = ready and enabled.\r\n"
    "Green = a text from clipboard was successfully copied to history.\r\n"
    "Yellow = the clipboard was checked, but this text is already in history somewhere.\r\n"
    "Purple = clipboard contents was changed, but there is no TXT, RTF or HTM.\r\n"
    "Red = the program that copied does not answer. Also on wrong actions.\r\n"
    "Black = logging is disabled. Also immediately before copying to history.\r\n"
    "Aqua = user operation in progress: saving, reverting, viewing, etc.";

// The help with the page file named by its full path.
inline std::string help_text(std::string_view page_path)
{
    // The quotes belong to the searched text, and the template must contain exactly this spelling:
    // without a match, find returns npos and replace throws std::out_of_range.
    constexpr std::string_view name = "\"tmp.htm\"";
    std::string text(help_text_template);
    text.replace(text.find(name), name.size(), "\"" + std::string(page_path) + "\"");
    return text;
}

} // namespace vell
