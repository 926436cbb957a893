// MainWindow: a fixed 390 x 327 window in BackgroundBlue with two group boxes,
// a label and five edit boxes with their buttons. Every control is a child of
// the window itself, stacked above the group box that frames it, so that
// clicks and colour requests come straight to the window procedure.
#include "main_window_layout.h"

#include <iterator>

#include "control_ids.h"

namespace {

// The class is registered under this name by RegisterMainWindowClass, and CreateMainWindowFrame
// then creates the window with it, so the two must name the same class.
constexpr char ClassName[] = "LinkConverterMainWindow";
constexpr char Caption[] = "青禾专用链地址转换工具 V1.0";
// Both sizes are outer sizes, frame and caption included. The client area that the control
// positions use is smaller.
constexpr int WindowWidth = 390;
constexpr int WindowHeight = 327;
// Without WS_THICKFRAME or WS_MAXIMIZEBOX the user cannot resize the window. WS_CLIPCHILDREN stops
// the window's own background fill from painting over its controls.
constexpr DWORD WindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// This resource number is loaded through MAKEINTRESOURCEA, both for the class icons and for the
// icons sent with WM_SETICON.
constexpr int ApplicationIcon = 1;

// The class background brush is made from this colour, and ColourControl uses it as the text
// background, so filled areas and text backgrounds match.
constexpr COLORREF BackgroundBlue = RGB(0, 136, 255);
constexpr COLORREF CaptionYellow = RGB(255, 255, 0);

// The label's captions stand this far apart, one beside each result row.
constexpr int LabelRowPitch = 48;
// DrawLabel draws row n at n * 48 below the label's top of 95, which puts the captions at 95, 143,
// 191 and 239. Each one is 17 pixels above its edit box at 112, 160, 208 and 256.
constexpr const char* LabelCaptions[] = {"原始地址:", "迅雷地址:", "快车地址:", "旋风地址:"};
// This is only the label's window text. With SS_OWNERDRAW the painting comes from DrawLabel, which
// uses LabelCaptions.
constexpr char LabelText[] = "原始地址:\r\n\r\n\r\n\r\n迅雷地址:\r\n\r\n\r\n\r\n快车地址:\r\n\r\n\r\n\r\n旋风地址:";

// The kind picks the window class, the style, the sunken edge and the subclass procedure in
// CreateControls.
enum class Kind { GroupBox, Label, EditBox, Button };

struct PlannedControl {
  // The id is passed as the child id (HMENU), which is the number the window procedure sees in
  // notifications.
  int id;
  Kind kind;
  int x, y, width, height;  // in MainWindow's client area
  const char* text;
};

// Listed topmost first: this is the stacking order.
constexpr PlannedControl Controls[] = {
    {按钮_旋风地址, Kind::Button, 304, 256, 60, 20, "复制"}, {按钮_快车地址, Kind::Button, 304, 208, 60, 20, "复制"},
    {按钮_迅雷地址, Kind::Button, 304, 160, 60, 20, "复制"}, {按钮_原始地址, Kind::Button, 304, 112, 60, 20, "复制"},
    {编辑框_旋风地址, Kind::EditBox, 16, 256, 280, 20, ""},  {编辑框_快车地址, Kind::EditBox, 16, 208, 280, 20, ""},
    {编辑框_迅雷地址, Kind::EditBox, 16, 160, 280, 20, ""},  {编辑框_原始地址, Kind::EditBox, 16, 112, 280, 20, ""},
    {标签1, Kind::Label, 16, 95, 72, 160, LabelText},        {按钮_转换, Kind::Button, 304, 31, 60, 20, "转换"},
    {编辑框_待转换地址, Kind::EditBox, 16, 31, 280, 20, ""}, {分组框2, Kind::GroupBox, 8, 71, 368, 217, "转换结果"},
    {分组框1, Kind::GroupBox, 8, 8, 368, 56, "待转换地址"},
};

// A group box is a BUTTON window with BS_GROUPBOX, so it shares the default case with buttons.
const char* ClassOf(Kind kind) {
  switch (kind) {
    case Kind::EditBox:
      return "EDIT";
    case Kind::Label:
      return "STATIC";
    default:
      return "BUTTON";
  }
}

DWORD StyleOf(Kind kind) {
  // Group boxes overlap the controls they frame. WS_CLIPSIBLINGS keeps each sibling from painting
  // over the ones stacked above it.
  constexpr DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  switch (kind) {
    case Kind::GroupBox:
      return child | BS_GROUPBOX | BS_LEFT;
    case Kind::Label:
      // Owner drawing sends WM_DRAWITEM to the parent, and the parent handles it with DrawLabel.
      return child | SS_OWNERDRAW;
    case Kind::EditBox:
      return child | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
    default:
      return child | WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE;
  }
}

// This is the class brush created in RegisterMainWindowClass. Callers only borrow it: deleting it
// would break every later fill.
HBRUSH BlueBrush(HWND window) { return reinterpret_cast<HBRUSH>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND)); }

// GWLP_USERDATA holds the control's earlier procedure, as stored by Subclass, so that slot cannot
// be used for anything else.
WNDPROC OriginalProcOf(HWND control) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_USERDATA)); }

void TellFocusTaken(HWND control) {
  SendMessageA(GetParent(control), WM_CONTROL_FOCUSED, 0, reinterpret_cast<LPARAM>(control));
}

void Subclass(HWND control, WNDPROC proc) {
  // The old procedure is saved before the new one is installed. Messages reach the new procedure
  // at once, and it forwards them through this saved value.
  SetWindowLongPtrA(control, GWLP_USERDATA, GetWindowLongPtrA(control, GWLP_WNDPROC));
  SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  // The parent is told first, then the button's own focus handling runs.
  if (message == WM_SETFOCUS) TellFocusTaken(button);
  return CallWindowProcA(OriginalProcOf(button), button, message, wParam, lParam);
}

int TextHeight(HWND control, const char* text) {
  HDC dc = GetDC(control);
  // The text is measured in the font the control actually uses, set by WM_SETFONT in
  // CreateControls. The old font is put back before the DC is released.
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
  SelectObject(dc, oldFont);
  ReleaseDC(control, dc);
  return size.cy;
}

// --- Edit boxes: one line of text centred vertically inside the border ------

// The client area shrinks to one line of text, centred in the space inside
// the border; the remainder of an odd spare height goes below.
void CentreEditClientArea(HWND box, RECT& client) {
  // The height of one line is taken from "W" in the box's font.
  const int lineHeight = TextHeight(box, "W");
  // For example, a 16-pixel client area with a 13-pixel line leaves 3 spare. The top then moves
  // down by 1 and the bottom sits 13 below it, leaving 1 pixel above the text and 2 below.
  const int spare = (client.bottom - client.top) - lineHeight;
  // When the line fills the space or more, the client area is kept as the edit computed it.
  if (spare <= 0) return;
  client.top += spare / 2;
  client.bottom = client.top + lineHeight;
}

// Fills the strips between the sunken edge and the narrowed client area.
void FillEditBorderStrips(HWND box) {
  RECT window{}, client{};
  GetWindowRect(box, &window);
  GetClientRect(box, &client);
  // These steps convert both rectangles into coordinates relative to the window's top-left corner,
  // which is the origin that GetWindowDC paints in.
  MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -window.left, -window.top);
  OffsetRect(&window, -window.left, -window.top);
  // Shrinking by the edge widths leaves the space just inside the WS_EX_CLIENTEDGE border.
  InflateRect(&window, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
  HDC dc = GetWindowDC(box);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RECT above{window.left, window.top, window.right, client.top};
  RECT below{window.left, client.bottom, window.right, window.bottom};
  // A strip is empty when the client area was not narrowed, and then nothing is filled.
  if (above.bottom > above.top) FillRect(dc, &above, white);
  if (below.bottom > below.top) FillRect(dc, &below, white);
  ReleaseDC(box, dc);
}

LRESULT CALLBACK EditBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC original = OriginalProcOf(box);
  switch (message) {
    case WM_NCCALCSIZE: {
      // The original procedure subtracts the border first; only the client rectangle it leaves is
      // then narrowed.
      const LRESULT result = CallWindowProcA(original, box, message, wParam, lParam);
      // When wParam is nonzero, rgrc[0] holds the proposed client rectangle; otherwise lParam
      // points at a single RECT.
      RECT& client = wParam ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : *reinterpret_cast<RECT*>(lParam);
      CentreEditClientArea(box, client);
      return result;
    }
    case WM_NCPAINT:
      // The edit paints only its client area, and these strips lie outside it, so they are filled
      // white here.
      FillEditBorderStrips(box);
      return CallWindowProcA(original, box, message, wParam, lParam);
    case WM_SETFOCUS:
      TellFocusTaken(box);
      return CallWindowProcA(original, box, message, wParam, lParam);
    case WM_NCHITTEST: {
      // The coordinates are signed screen coordinates, so they are cast through short to keep
      // negative values on monitors left of or above the primary one.
      const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT window{}, client{};
      GetWindowRect(box, &window);
      GetClientRect(box, &client);
      MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&client), 2);
      // A point in the strips reports HTBORDER rather than reaching the edit's client hit testing.
      if (PtInRect(&window, point) && !PtInRect(&client, point)) return HTBORDER;
      return CallWindowProcA(original, box, message, wParam, lParam);
    }
    default:
      return CallWindowProcA(original, box, message, wParam, lParam);
  }
}

// A box lower than its font's tallest line plus the sunken edge grows to that
// height; then its client area is worked out again for the font now in use.
void SettleEditBox(HWND box) {
  // A limit of 0 sets the largest text length an edit box allows.
  SendMessageA(box, EM_LIMITTEXT, 0, 0);
  RECT rect{};
  GetWindowRect(box, &rect);
  // For example, a text height of 18 and SM_CYEDGE of 2 give a minimum of 22, so a box planned at
  // 20 grows to 22.
  const int minimumHeight = TextHeight(box, "吴") + 2 * GetSystemMetrics(SM_CYEDGE);
  const int height = rect.bottom - rect.top;
  // SWP_FRAMECHANGED sends WM_NCCALCSIZE again. This call therefore has to come after WM_SETFONT
  // and Subclass, so that EditBoxProc centres the line for the font now in use.
  SetWindowPos(box, nullptr, 0, 0, rect.right - rect.left, height < minimumHeight ? minimumHeight : height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// --- Group boxes: filled with BackgroundBlue --------------------------------

LRESULT CALLBACK GroupBoxProc(HWND group, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    RECT client{};
    GetClientRect(group, &client);
    // The group box's client area is filled with the parent's class brush. Returning 1 marks the
    // background as erased.
    FillRect(reinterpret_cast<HDC>(wParam), &client, BlueBrush(GetParent(group)));
    return 1;
  }
  return CallWindowProcA(OriginalProcOf(group), group, message, wParam, lParam);
}

}  // namespace

// --- The label: four captions, one beside each result row --------------------

void DrawLabel(HWND window, const DRAWITEMSTRUCT& item) {
  // The whole item rectangle is filled first, so the captions are drawn on plain blue.
  FillRect(item.hDC, &item.rcItem, BlueBrush(window));
  // DEFAULT_GUI_FONT is the same font CreateControls gives the other controls. The old font is
  // restored at the end.
  HGDIOBJ oldFont = SelectObject(item.hDC, GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(item.hDC, CaptionYellow);
  SetBkMode(item.hDC, TRANSPARENT);
  for (int row = 0; row < static_cast<int>(std::size(LabelCaptions)); ++row) {
    RECT line = item.rcItem;
    line.top += row * LabelRowPitch;
    // DT_WORDBREAK wraps a caption that is wider than the label's 72 pixels.
    DrawTextA(item.hDC, LabelCaptions[row], -1, &line, DT_LEFT | DT_WORDBREAK);
  }
  SelectObject(item.hDC, oldFont);
}

// --- Controls -----------------------------------------------------------------

bool CreateControls(HWND window) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
  // This is a stock font: it is shared and is not deleted.
  const WPARAM font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  // Created bottom first, each put on top of those before it.
  for (auto planned = std::rbegin(Controls); planned != std::rend(Controls); ++planned) {
    // WS_EX_CLIENTEDGE gives the sunken edge whose width FillEditBorderStrips subtracts.
    const DWORD exStyle = planned->kind == Kind::EditBox ? WS_EX_CLIENTEDGE : 0;
    HWND control = CreateWindowExA(exStyle, ClassOf(planned->kind), planned->text, StyleOf(planned->kind), planned->x,
                                   planned->y, planned->width, planned->height, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(planned->id)), instance, nullptr);
    // On failure, controls that were already created stay in place.
    if (!control) return false;
    SendMessageA(control, WM_SETFONT, font, FALSE);
    // Moving each new control to HWND_TOP, in reverse list order, leaves 分组框1 lowest and 按钮_旋风地址
    // topmost.
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (planned->kind == Kind::EditBox) {
      Subclass(control, EditBoxProc);
      SettleEditBox(control);
    } else if (planned->kind == Kind::GroupBox) {
      Subclass(control, GroupBoxProc);
    } else if (planned->kind == Kind::Button) {
      Subclass(control, ButtonProc);
    }
  }
  return true;
}

// Edit boxes get black text on white; every other colour request gets yellow text on the blue
// class brush.
LRESULT ColourControl(HWND window, UINT message, HDC dc) {
  if (message == WM_CTLCOLOREDIT) {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  }
  SetTextColor(dc, CaptionYellow);
  SetBkColor(dc, BackgroundBlue);
  return reinterpret_cast<LRESULT>(BlueBrush(window));
}

namespace {

HICON LoadApplicationIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
  // With LR_SHARED the system owns the icon, so it must not be destroyed by this code.
  return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(ApplicationIcon), IMAGE_ICON,
                                       GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric), LR_SHARED));
}

bool RegisterMainWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadApplicationIcon(instance, SM_CXICON, SM_CYICON);
  windowClass.hIconSm = LoadApplicationIcon(instance, SM_CXSMICON, SM_CYSMICON);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // The class keeps this brush as its background, and BlueBrush reads it back from there.
  windowClass.hbrBackground = CreateSolidBrush(BackgroundBlue);
  windowClass.lpszClassName = ClassName;
  // Registration fails if the class already exists, and CreateMainWindowFrame then returns
  // nullptr.
  return RegisterClassExA(&windowClass) != 0;
}

}  // namespace

HWND CreateMainWindowFrame(HINSTANCE instance, WNDPROC procedure) {
  if (!RegisterMainWindowClass(instance, procedure)) return nullptr;
  // For example, on a 1920-pixel-wide screen the left edge is (1920 - 390) / 2 = 765.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - WindowWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - WindowHeight) / 2;
  // No WS_VISIBLE is given, so the window starts hidden.
  HWND window = CreateWindowExA(0, ClassName, Caption, WindowStyle, x, y, WindowWidth, WindowHeight, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return nullptr;
  SendMessageA(window, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(LoadApplicationIcon(instance, SM_CXICON, SM_CYICON)));
  SendMessageA(window, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(LoadApplicationIcon(instance, SM_CXSMICON, SM_CYSMICON)));
  RECT rect{};
  GetWindowRect(window, &rect);
  // If the created outer size is not exactly 390 x 327, it is set again here.
  if (rect.right - rect.left != WindowWidth || rect.bottom - rect.top != WindowHeight)
    SetWindowPos(window, nullptr, 0, 0, WindowWidth, WindowHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return window;
}
