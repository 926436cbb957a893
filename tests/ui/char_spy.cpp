// A hook library for the window tests: loaded into LinkConverter.exe by a
// WH_GETMESSAGE hook, it counts the characters (WM_CHAR) that the program's
// message loop takes for its edit boxes, in memory shared with the test.
#include "char_spy.h"

#include <windows.h>

namespace {

CharCounts* SharedCounts() {
  static CharCounts* counts = [] {
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, CharSpyMappingName);
    return mapping ? static_cast<CharCounts*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(CharCounts)))
                   : nullptr;
  }();
  return counts;
}

bool IsEditBox(HWND window) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  return lstrcmpiA(name, "Edit") == 0;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK CountEditCharacters(int code, WPARAM removed, LPARAM message) {
  const MSG& taken = *reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && taken.message == WM_CHAR && taken.wParam < 256 &&
      IsEditBox(taken.hwnd))
    if (CharCounts* counts = SharedCounts()) InterlockedIncrement(&counts->perCharacter[taken.wParam]);
  return CallNextHookEx(nullptr, code, removed, message);
}
