#pragma once
// What a screen reader sees of a list box: a list whose lines are its
// children, each with its caption and whether it is selected. Qt gives this
// to its own item views by class name alone, so the list box brings its own.

namespace vell {

// Registers the list boxes' accessible interface with Qt; once is enough.
void install_caption_list_access();

} // namespace vell
