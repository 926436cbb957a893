// MainWindow as it looks: its frame, colours and icon, and its thirteen
// controls with their places, texts, stacking and drawing. The window
// procedure (main_window.cpp) calls on these; they know nothing of it.
#pragma once

#include <windows.h>

// Registers the window class with `procedure` and creates MainWindow hidden,
// centred on the screen, 390 x 327 outside. Returns NULL on failure.
HWND CreateMainWindowFrame(HINSTANCE instance, WNDPROC procedure);

// Sent to the window by each of its edit boxes and buttons when it takes the
// focus; lParam is the control.
constexpr UINT WM_CONTROL_FOCUSED = WM_APP + 1;

// Creates the thirteen controls of `window`, topmost last, in the default GUI
// font.
bool CreateControls(HWND window);

// The colours of a control, for WM_CTLCOLOREDIT and WM_CTLCOLORSTATIC.
LRESULT ColourControl(HWND window, UINT message, HDC dc);

// Paints 标签1, for its WM_DRAWITEM.
void DrawLabel(HWND window, const DRAWITEMSTRUCT& item);
