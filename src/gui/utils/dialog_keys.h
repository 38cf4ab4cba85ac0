#pragma once
// Enter in the client's dialogs: a push button that has the focus is pressed by Enter, as
// it is by Space, whatever its default settings; the dialog's default button answers Enter
// only while no push button has the focus. Windows that are not dialogs keep their own keys.
//
// Threads: main (user-interface) thread only.

namespace qx {

// Puts the rule on the application; later calls do nothing.
void InstallDialogEnterKeys();

}  // namespace qx
