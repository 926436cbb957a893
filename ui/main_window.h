// MainWindow, for the program's entry and the handlers: its creation and
// showing, the keys it handles itself, and the halt after a fatal failure.
#pragma once

#include <windows.h>

// Registers the window class and creates MainWindow hidden, centred on the
// screen, with all its controls. The created event fires inside this call.
// Returns NULL when the window cannot be created.
HWND CreateMainWindow(HINSTANCE instance);

// Shows the window normally and activates it; the focus goes to the input box.
void ShowMainWindow(HWND window);

// From now on no handler runs: clicks and close requests that still reach
// the window, while a fatal failure is shown, are ignored.
void HaltMainWindow(HWND window);

// Tab, Shift+Tab, Esc and Enter meant for the window or one of its controls.
// Returns true when the key was handled here and must not reach the control.
bool HandleMainWindowKey(HWND window, const MSG& message);
