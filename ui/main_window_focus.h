// Where the focus goes in MainWindow: the keyboard order of its controls for
// Tab and Shift+Tab, and the control that had the focus last, which the window
// gives back when it is activated again.
#pragma once

#include <windows.h>

// The control of a window that had the focus last, or none yet.
struct FocusMemory {
  HWND lastFocus = nullptr;
};

// `control` has just taken the focus.
void NoteFocus(FocusMemory& memory, HWND control);

// Gives the focus back to the control that had it last, or else to the first
// in the keyboard order: however the window lost it (to another window, or by
// being minimised, when the focus goes nowhere and no deactivation need come
// first).
void RestoreFocus(HWND window, const FocusMemory& memory);

// Moves the focus `step` places (1 for Tab, -1 for Shift+Tab) along the
// keyboard order, wrapping around, past controls that are hidden or disabled.
void MoveFocus(HWND window, int step);
