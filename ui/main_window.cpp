// MainWindow at work: its window procedure, which hands each event to its
// handler, and the keys it handles itself (Tab, Shift+Tab, Esc, Enter).
#include "main_window.h"

#include <new>

#include "control_ids.h"
#include "fault_injection.h"
#include "main_window_behaviour.h"
#include "main_window_focus.h"
#include "main_window_layout.h"

namespace {

// Per-window state.
struct WindowState {
  bool created = false;  // the created event has fired
  bool halted = false;   // a fatal failure is being shown: no handler runs any more
  bool closing = false;  // the window is being destroyed: the exit path runs once
  FocusMemory focus;
};

WindowState* StateOf(HWND window) { return reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

// --- Keys ------------------------------------------------------------------------

bool IsModifierDown(int key) { return GetKeyState(key) < 0; }

// --- The window procedure --------------------------------------------------------

LRESULT OnCreate(HWND window) {
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new (std::nothrow) WindowState{}));
  if (!StateOf(window) || IsFaultInjected(Fault::WindowCreation) || !CreateControls(window)) return -1;
  StateOf(window)->created = true;
  HandleWindowCreated(window);
  return 0;
}

void OnCommand(HWND window, WPARAM wParam) {
  if (HIWORD(wParam) != BN_CLICKED || StateOf(window)->halted || StateOf(window)->closing) return;
  const int id = LOWORD(wParam);
  if (id == 按钮_转换) {
    HandleConvert(window);
    return;
  }
  for (int type = 0; type < 4; ++type)
    if (id == CopyButtonIds[type]) HandleCopy(GetDlgItem(window, ResultBoxIds[type]));
}

void OnActivate(HWND window, WPARAM wParam) {
  if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))  // not while minimised
    RestoreFocus(window, StateOf(window)->focus);
}

// A window whose creation failed is destroyed too; it never was a running
// window, so neither the exit-page rule nor the end of the message loop
// applies (the fatal message box must not see a quit message). The state
// lives until WM_NCDESTROY, so that a close request that arrives while the
// shell opens the exit page finds the window closing and is ignored.
void OnDestroy(HWND window) {
  WindowState* state = StateOf(window);
  if (!state || !state->created || state->closing) return;
  state->closing = true;
  HandleWindowDestroying();
  PostQuitMessage(0);
}

void OnClose(HWND window) {
  const WindowState* state = StateOf(window);
  // A window that shows a fatal failure stays until it is dismissed.
  if (state && (state->halted || state->closing)) return;
  DestroyWindow(window);
}

void OnFinalDestroy(HWND window) {
  delete StateOf(window);
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_COMMAND:
      if (StateOf(window)) OnCommand(window, wParam);
      return 0;
    case WM_CLOSE:
      OnClose(window);
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return ColourControl(window, message, reinterpret_cast<HDC>(wParam));
    case WM_DRAWITEM:
      if (wParam == 标签1) DrawLabel(window, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_ACTIVATE:
      if (StateOf(window)) OnActivate(window, wParam);
      return 0;
    case WM_SETFOCUS:
      if (StateOf(window)) RestoreFocus(window, StateOf(window)->focus);
      return 0;
    case WM_CONTROL_FOCUSED:
      if (StateOf(window)) NoteFocus(StateOf(window)->focus, reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_DESTROY:
      OnDestroy(window);
      return 0;
    case WM_NCDESTROY:
      OnFinalDestroy(window);
      return DefWindowProcA(window, message, wParam, lParam);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

HWND CreateMainWindow(HINSTANCE instance) { return CreateMainWindowFrame(instance, MainWindowProc); }

void ShowMainWindow(HWND window) {
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
}

void HaltMainWindow(HWND window) {
  if (WindowState* state = StateOf(window)) state->halted = true;
}

bool HandleMainWindowKey(HWND window, const MSG& message) {
  if (message.message != WM_KEYDOWN || !IsWindow(window)) return false;
  if (message.hwnd != window && !IsChild(window, message.hwnd)) return false;
  const bool shift = IsModifierDown(VK_SHIFT);
  const bool ctrl = IsModifierDown(VK_CONTROL);
  const bool alt = IsModifierDown(VK_MENU);
  if (message.wParam == VK_TAB && !ctrl && !alt) {
    MoveFocus(window, shift ? -1 : 1);
    return true;
  }
  if (message.wParam == VK_ESCAPE && !shift && !ctrl && !alt) {
    SendMessageA(window, WM_CLOSE, 0, 0);
    return true;
  }
  // Enter does nothing, and neither does Esc with Shift or Ctrl; they must not
  // become characters either, at which a single-line edit box beeps.
  return message.wParam == VK_RETURN || message.wParam == VK_ESCAPE;
}
