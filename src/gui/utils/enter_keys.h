#pragma once
// Enter in every window of the client (the main window, the forms, the dialogs): a push
// button, or a tool button, that has the focus is pressed by Enter, as it is by Space,
// whatever its default settings. While no button has the focus Enter does what the window
// does with it (its default button, a grid's move to the next cell). A window whose Enter
// is its default button's wherever the focus is says so with zb::kEnterAnywhereIsDefault.
//
// Threads: main (user-interface) thread only.

namespace qx {

// Puts the rule on the application; later calls do nothing.
void InstallEnterKeys();

}  // namespace qx
