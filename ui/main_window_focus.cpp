// Where the focus goes in MainWindow: the keyboard order and the focus memory.
#include "main_window_focus.h"

#include <iterator>

#include "control_ids.h"

namespace {

// The order Tab follows. RestoreFocus uses its first entry when no live control is remembered.
constexpr int KeyboardOrder[] = {编辑框_待转换地址, 按钮_转换,     编辑框_原始地址, 编辑框_迅雷地址, 编辑框_快车地址,
                                 编辑框_旋风地址,   按钮_原始地址, 按钮_迅雷地址,   按钮_快车地址,   按钮_旋风地址};

}  // namespace

void NoteFocus(FocusMemory& memory, HWND control) { memory.lastFocus = control; }

void RestoreFocus(HWND window, const FocusMemory& memory) {
  HWND target = memory.lastFocus;
  // A remembered control that has since been destroyed counts as none, so the focus falls back to
  // the first control in the keyboard order.
  if (!target || !IsWindow(target)) target = GetDlgItem(window, KeyboardOrder[0]);
  SetFocus(target);
}

void MoveFocus(HWND window, int step) {
  constexpr int count = static_cast<int>(std::size(KeyboardOrder));
  const int focusedId = GetDlgCtrlID(GetFocus());
  int index = 0;
  while (index < count && KeyboardOrder[index] != focusedId) ++index;
  // A focused control outside the order starts the walk at the last entry for Tab or the first for
  // Shift+Tab, so the first step lands on the first or the last control.
  if (index == count) index = step > 0 ? count - 1 : 0;
  // Each control is tried at most once. If none is visible and enabled, the focus stays where it
  // was.
  for (int tried = 0; tried < count; ++tried) {
    // Adding count keeps the sum non-negative for Shift+Tab: from index 0, (0 - 1 + 10) % 10 gives
    // 9.
    index = (index + step + count) % count;
    HWND next = GetDlgItem(window, KeyboardOrder[index]);
    if (IsWindowVisible(next) && IsWindowEnabled(next)) {
      SetFocus(next);
      return;
    }
  }
}
