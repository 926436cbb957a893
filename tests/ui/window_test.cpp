// LinkConverter.exe on a real window, driven from this process: layout,
// stacking and keyboard order, conversion, clipboard, close and exit page,
// and the colours of a screenshot.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../hex.h"
#include "char_spy.h"
#include "control_ids.h"
#include "driver.h"
#include "link_conversion.h"

namespace {

// The three colours the screenshot test expects, given as COLORREF values so they compare directly
// with Screenshot::at.
constexpr COLORREF BackgroundBlue = RGB(0, 136, 255);
constexpr COLORREF CaptionYellow = RGB(255, 255, 0);
constexpr COLORREF White = RGB(255, 255, 255);

// Fixture for tests that need one running program: the `app` member starts LinkConverter.exe when
// the fixture is built, so each TEST_F gets a fresh process and window.
class Window : public testing::Test {
 protected:
  // Stops the test at once when the window never showed, since every other step reads controls of
  // `app.window()`.
  void SetUp() override { ASSERT_NE(app.window(), nullptr) << "LinkConverter.exe did not show its window"; }

  // Reads the four result boxes in type order 0 to 3 through ResultBoxIds, so index 0 is the
  // original address and index 3 the qqdl box.
  std::array<std::string, 4> Results() const {
    std::array<std::string, 4> results;
    for (int type = 0; type < 4; ++type)
      results[static_cast<std::size_t>(type)] = TextOf(app.control(ResultBoxIds[type]));
    return results;
  }

  // GetWindowRect gives screen coordinates; MapWindowPoints with a count of 2 treats the RECT as
  // two POINTs and turns both corners into the main window's client coordinates, the form
  // ControlCases uses.
  RECT ClientRectOf(int id) const {
    RECT rect{};
    GetWindowRect(app.control(id), &rect);
    MapWindowPoints(nullptr, app.window(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  // Conversion happens only through the button, so setting the text alone would leave the result
  // boxes as they were.
  void Convert(const std::string& input) {
    SetText(app.control(编辑框_待转换地址), input);
    Click(app.control(按钮_转换));
  }

  RunningConverter app;
};

// --- Layout ----------------------------------------------------------------

TEST_F(Window, IsCentredFixedAndCaptioned) {
  // The window must sit in the middle of the screen with a fixed outer size of 390 by 327.
  RECT rect{};
  GetWindowRect(app.window(), &rect);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // Integer halving of the free space: on 1024 by 768, (1024 - 390) / 2 = 317 and (768 - 327) / 2
  // = 441 / 2 = 220, the numbers checked just below.
  EXPECT_EQ(rect.left, (screenWidth - 390) / 2);
  EXPECT_EQ(rect.top, (screenHeight - 327) / 2);
  if (screenWidth == 1024 && screenHeight == 768) {
    EXPECT_EQ(rect.left, 317);
    EXPECT_EQ(rect.top, 220);
  }
  EXPECT_EQ(rect.right - rect.left, 390);
  EXPECT_EQ(rect.bottom - rect.top, 327);

  char caption[64] = {};
  GetWindowTextA(app.window(), caption, sizeof caption);
  EXPECT_STREQ(caption, MainWindowCaption);

  // Caption, system menu, minimise box and WS_CLIPCHILDREN must all be set; a sizing frame,
  // maximise box, child or popup style must not.
  const LONG style = GetWindowLongA(app.window(), GWL_STYLE);
  const LONG wanted = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  EXPECT_EQ(style & wanted, wanted);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CHILD | WS_POPUP), 0);
  // The system adds WS_EX_WINDOWEDGE to every captioned window; nothing else is asked for.
  EXPECT_EQ(GetWindowLongA(app.window(), GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
  // A null owner makes the window a top-level window of its own.
  EXPECT_EQ(GetWindow(app.window(), GW_OWNER), nullptr);
}

TEST(ProgramFile, CarriesA32BitIconOf32By32) {
  HICON icon = nullptr;
  // Asks for the first large icon only; the return value is the number of icons extracted, so 1
  // means the file carries one.
  ASSERT_EQ(ExtractIconExA((ProgramFolder() + "LinkConverter.exe").c_str(), 0, &icon, nullptr, 1), 1u);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP colour{};
  // GetIconInfo hands back the colour bitmap, whose BITMAP header gives the icon's size and bits
  // per pixel.
  GetObjectA(info.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  EXPECT_EQ(colour.bmBitsPixel, 32);
  // GetIconInfo creates both bitmaps for the caller, so they and the icon are freed here.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

// Reads one string from the version record's StringFileInfo block.
std::string VersionText(const std::string& record, const char* name) {
  char* text = nullptr;
  UINT size = 0;
  // The block name is language 0804 followed by code page 03a8, which is 936 in hex, the pair the
  // Translation check below expects.
  const std::string path = std::string("\\StringFileInfo\\080403a8\\") + name;
  // A missing value comes back as "(none)" so a failed EXPECT_EQ shows a readable text instead of
  // a null pointer.
  if (!VerQueryValueA(record.data(), path.c_str(), reinterpret_cast<void**>(&text), &size)) return "(none)";
  return text;
}

// The language that the file's version resource is stored under, or 0.
LANGID VersionResourceLanguage(const std::string& path) {
  // Loaded as a data file, so no code of the program runs; the three languages are tried in order
  // and the first one holding a version resource wins.
  const HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  LANGID found = 0;
  for (const LANGID language :
       {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)})
    if (found == 0 && FindResourceExA(module, RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO), language))
      found = language;
  FreeLibrary(module);
  return found;
}

// Both programs carry version 1.0.0.0 and their names, in Simplified Chinese
// (0x0804, code page 936) as their Translation says.
TEST(ProgramFile, HasVersionOneZeroZeroZero) {
  // Each program's expected description and product text; the command-line program's
  // ProductVersion string has three parts while its binary version fields are the same.
  struct Case {
    const char* program;
    const char* description;
    const char* productVersion;
  };
  const Case cases[] = {
      {"LinkConverter.exe", "Link Converter", "1.0.0.0"},
      {"linkconv.exe", "Link Converter command line", "1.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string path = ProgramFolder() + c.program;
    DWORD handle = 0;
    // The record is sized by GetFileVersionInfoSizeA; a size of 0, for a file without version
    // data, leaves it empty and the assertion below stops the case.
    std::string record(GetFileVersionInfoSizeA(path.c_str(), &handle), '\0');
    ASSERT_FALSE(record.empty());
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(record.size()), record.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT size = 0;
    // "\\" is the root block, which holds the fixed binary version numbers.
    ASSERT_TRUE(VerQueryValueA(record.data(), "\\", reinterpret_cast<void**>(&info), &size));
    // MAKELONG(0, 1) puts 1 in the high word and 0 in the low word, so the major.minor pair is
    // 1.0; the low DWORD of 0 gives build and revision 0.0.
    EXPECT_EQ(info->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(info->dwFileVersionLS, 0u);
    EXPECT_EQ(info->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(info->dwProductVersionLS, 0u);
    EXPECT_EQ(VersionText(record, "FileDescription"), c.description);
    EXPECT_EQ(VersionText(record, "FileVersion"), "1.0.0.0");
    EXPECT_EQ(VersionText(record, "ProductVersion"), c.productVersion);
    EXPECT_EQ(VersionText(record, "OriginalFilename"), c.program);

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(record.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size));
    // Four bytes is exactly one pair of WORDs, language then code page, so the record names one
    // translation only.
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 936);
    // The language found in the resource table must equal the language the Translation entry
    // claims.
    EXPECT_EQ(VersionResourceLanguage(path), translation[0]) << "the resource's language is not its Translation's";
  }
}

// Checks the frame and the caption both refuse to change the window's size.
TEST_F(Window, CannotBeMaximisedOrResized) {
  RECT rect{};
  GetWindowRect(app.window(), &rect);
  // The frame's edges and corners are no sizing handles.
  EXPECT_EQ(SendMessageA(app.window(), WM_NCHITTEST, 0, MAKELPARAM(rect.right - 1, rect.bottom - 1)), HTBORDER);
  EXPECT_EQ(SendMessageA(app.window(), WM_NCHITTEST, 0, MAKELPARAM(rect.left, (rect.top + rect.bottom) / 2)), HTBORDER);
  // A double click on the title bar does not maximise.
  SendMessageA(app.window(), WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(rect.left + 100, rect.top + 5));
  EXPECT_FALSE(IsZoomed(app.window()));
  GetWindowRect(app.window(), &rect);
  EXPECT_EQ(rect.right - rect.left, 390);
  EXPECT_EQ(rect.bottom - rect.top, 327);
}

// One expected child control: its id, a name for the trace, window class, exact styles,
// client-area rectangle and initial text.
struct ControlCase {
  int id;
  const char* name;
  const char* className;
  LONG style;
  LONG exStyle;
  RECT rect;  // in the client area
  const char* text;
};

// The style sets below are compared for equality with GWL_STYLE, so any bit added to or dropped
// from a control fails the test.
constexpr LONG Child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
constexpr LONG Edit = Child | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
constexpr LONG Button = Child | WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE;
// Group boxes lack WS_TABSTOP, which keeps them out of the Tab order checked further down.
constexpr LONG Group = Child | BS_GROUPBOX | BS_LEFT;

// The single label holds all four captions, separated by three empty lines each, so one caption
// falls every four text lines down its 160-pixel height.
const ControlCase ControlCases[] = {
    {分组框1, "分组框1", "Button", Group, 0, {8, 8, 376, 64}, "待转换地址"},
    {编辑框_待转换地址, "编辑框_待转换地址", "Edit", Edit, WS_EX_CLIENTEDGE, {16, 31, 296, 51}, ""},
    {按钮_转换, "按钮_转换", "Button", Button, 0, {304, 31, 364, 51}, "转换"},
    {分组框2, "分组框2", "Button", Group, 0, {8, 71, 376, 288}, "转换结果"},
    {标签1,
     "标签1",
     "Static",
     Child | SS_OWNERDRAW,
     0,
     {16, 95, 88, 255},
     "原始地址:\r\n\r\n\r\n\r\n迅雷地址:\r\n\r\n\r\n\r\n快车地址:\r\n\r\n\r\n\r\n旋风地址:"},
    {编辑框_原始地址, "编辑框_原始地址", "Edit", Edit, WS_EX_CLIENTEDGE, {16, 112, 296, 132}, ""},
    {编辑框_迅雷地址, "编辑框_迅雷地址", "Edit", Edit, WS_EX_CLIENTEDGE, {16, 160, 296, 180}, ""},
    {编辑框_快车地址, "编辑框_快车地址", "Edit", Edit, WS_EX_CLIENTEDGE, {16, 208, 296, 228}, ""},
    {编辑框_旋风地址, "编辑框_旋风地址", "Edit", Edit, WS_EX_CLIENTEDGE, {16, 256, 296, 276}, ""},
    {按钮_原始地址, "按钮_原始地址", "Button", Button, 0, {304, 112, 364, 132}, "复制"},
    {按钮_迅雷地址, "按钮_迅雷地址", "Button", Button, 0, {304, 160, 364, 180}, "复制"},
    {按钮_快车地址, "按钮_快车地址", "Button", Button, 0, {304, 208, 364, 228}, "复制"},
    {按钮_旋风地址, "按钮_旋风地址", "Button", Button, 0, {304, 256, 364, 276}, "复制"},
};

// Counts direct children by walking the sibling chain from the first child, then checks each
// listed control field by field.
TEST_F(Window, HasItsThirteenControlsInPlace) {
  int children = 0;
  for (HWND child = GetWindow(app.window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++children;
  EXPECT_EQ(children, 13);
  for (const auto& c : ControlCases) {
    SCOPED_TRACE(c.name);
    HWND control = app.control(c.id);
    ASSERT_NE(control, nullptr);
    char className[32] = {};
    GetClassNameA(control, className, sizeof className);
    EXPECT_STRCASEEQ(className, c.className);
    EXPECT_EQ(GetWindowLongA(control, GWL_STYLE), c.style);
    EXPECT_EQ(GetWindowLongA(control, GWL_EXSTYLE), c.exStyle);
    const RECT rect = ClientRectOf(c.id);
    EXPECT_EQ(rect.left, c.rect.left);
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.right, c.rect.right);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
    // All boxes start empty; only the group boxes, the label and the buttons carry text.
    EXPECT_EQ(TextOf(control), c.text);
    EXPECT_TRUE(IsWindowEnabled(control));
  }
}

// The text line sits in the middle of the space inside the sunken edge.
TEST_F(Window, EditBoxesCentreOneLineOfText) {
  // Measures the height of one line in DEFAULT_GUI_FONT on the screen DC, the height each edit
  // box's client area is expected to have.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE line{};
  GetTextExtentPoint32A(dc, "W", 1, &line);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);

  // The sunken edge of WS_EX_CLIENTEDGE is SM_CYEDGE pixels high at top and bottom.
  const int edge = GetSystemMetrics(SM_CYEDGE);
  for (int id : {编辑框_待转换地址, 编辑框_原始地址, 编辑框_迅雷地址, 编辑框_快车地址, 编辑框_旋风地址}) {
    SCOPED_TRACE(id);
    HWND box = app.control(id);
    RECT window{}, client{};
    GetWindowRect(box, &window);
    GetClientRect(box, &client);
    MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // Space left inside the edges; for a 20-pixel box with a 2-pixel edge that is 16.
    const int inside = (window.bottom - window.top) - 2 * edge;
    EXPECT_EQ(client.bottom - client.top, line.cy);
    // The text line must be centred in that space: with an edge of 2, a room of 16 and a line of
    // 13, the client top lies 2 + (16 - 13) / 2 = 3 pixels below the window top.
    EXPECT_EQ(client.top - window.top, edge + (inside - line.cy) / 2);
    // The text limit must reach at least 0x7FFFFFFE characters, so the long inputs of the
    // conversion tests fit.
    EXPECT_GE(SendMessageA(box, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    // A click on the strip above the text, where there is one, is a click on the border.
    if (client.top > window.top + edge) {
      EXPECT_EQ(SendMessageA(box, WM_NCHITTEST, 0, MAKELPARAM(window.left + 20, client.top - 1)), HTBORDER);
    }
    // The first row of the client area must already count as the text area.
    EXPECT_EQ(SendMessageA(box, WM_NCHITTEST, 0, MAKELPARAM(window.left + 20, client.top)), HTCLIENT);
  }
}

// GW_HWNDNEXT walks from the top of the stacking order down, so the two group boxes must come
// last, below every control drawn inside them.
TEST_F(Window, StacksControlsAboveTheirGroupBoxes) {
  const std::vector<int> topmostFirst = {按钮_旋风地址,   按钮_快车地址,   按钮_迅雷地址,     按钮_原始地址,
                                         编辑框_旋风地址, 编辑框_快车地址, 编辑框_迅雷地址,   编辑框_原始地址,
                                         标签1,           按钮_转换,       编辑框_待转换地址, 分组框2,
                                         分组框1};
  std::vector<int> stacked;
  for (HWND child = GetWindow(app.window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    stacked.push_back(GetDlgCtrlID(child));
  EXPECT_EQ(stacked, topmostFirst);
}

// --- Keyboard ----------------------------------------------------------------

const int KeyboardOrder[] = {编辑框_待转换地址, 按钮_转换,     编辑框_原始地址, 编辑框_迅雷地址, 编辑框_快车地址,
                             编辑框_旋风地址,   按钮_原始地址, 按钮_迅雷地址,   按钮_快车地址,   按钮_旋风地址};

// Ten Tabs must visit all ten focusable controls in KeyboardOrder and land back on the input box;
// `step % 10` makes step 10 expect index 0.
TEST_F(Window, TabWalksTheKeyboardOrderAndComesBack) {
  ASSERT_EQ(app.focus(), app.control(编辑框_待转换地址)) << "the input box has the focus at start";
  for (int step = 1; step <= 10; ++step) {
    PressKey(VK_TAB);
    EXPECT_TRUE(WaitFor([&] { return GetDlgCtrlID(app.focus()) == KeyboardOrder[step % 10]; }, 1000))
        << "after " << step << " Tabs the focus is on " << GetDlgCtrlID(app.focus());
  }
  // The focus is on the input box again, so one Shift+Tab must wrap to the last button and a
  // second one step back to the button before it.
  PressKey(VK_TAB, true);
  EXPECT_EQ(GetDlgCtrlID(app.focus()), 按钮_旋风地址) << "Shift+Tab from the first control wraps to the last";
  PressKey(VK_TAB, true);
  EXPECT_EQ(GetDlgCtrlID(app.focus()), 按钮_快车地址);
  EXPECT_EQ(TextOf(app.control(编辑框_待转换地址)), "") << "no Tab character reached a box";
}

// Enter must neither convert from the input box nor press the focused convert button, and must not
// move the focus.
TEST_F(Window, EnterChangesNothing) {
  SetText(app.control(编辑框_待转换地址), "abc");
  PressKey(VK_RETURN);
  EXPECT_EQ(app.focus(), app.control(编辑框_待转换地址));
  EXPECT_EQ(TextOf(app.control(编辑框_待转换地址)), "abc");
  EXPECT_EQ(Results(), (std::array<std::string, 4>{}));
  PressKey(VK_TAB);
  PressKey(VK_RETURN);  // on the convert button
  EXPECT_EQ(Results(), (std::array<std::string, 4>{}));
  EXPECT_EQ(GetDlgCtrlID(app.focus()), 按钮_转换);
}

// The keys the window handles itself never reach an edit box as characters:
// a single-line edit outside a dialog beeps at Enter and Esc. Characters
// typed are seen, which shows that the spy in the program is at work.
TEST(KeysOfTheWindow, NeverReachAnEditBoxAsCharacters) {
  // The named section is created before the program starts and read through `counts`; the spy
  // counts the characters that reach an edit box into it.
  const HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CharCounts), CharSpyMappingName);
  ASSERT_NE(mapping, nullptr);
  // Mapped read-only: the test only reads the counts the spy writes.
  const auto* counts = static_cast<const CharCounts*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(CharCounts)));
  ASSERT_NE(counts, nullptr);
  RunningConverter app;
  ASSERT_NE(app.window(), nullptr);
  // The spy DLL is loaded here to get the hook procedure's address and module handle for
  // SetWindowsHookExA.
  const HMODULE spy = LoadLibraryA((ProgramFolder() + "char_spy.dll").c_str());
  ASSERT_NE(spy, nullptr);
  const auto countCharacters =
      reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(spy, "CountEditCharacters")));
  // A WH_GETMESSAGE hook limited to the program's thread, with the DLL's module, so the hook
  // procedure runs inside the program and sees the messages its controls get.
  const HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, countCharacters, spy, app.threadId());
  ASSERT_NE(hook, nullptr);

  // One letter, plain and shifted Enter, then Shift+Esc, which must not close, and last a plain
  // Esc, which must.
  PressKey('A');
  PressKey(VK_RETURN);
  PressKey(VK_RETURN, true);
  PressKey(VK_ESCAPE, true);
  PressKey(VK_ESCAPE);
  EXPECT_EQ(app.waitForExit(5000), 0u) << "Esc closes the window";
  EXPECT_EQ(counts->perCharacter['a'], 1) << "the typed letter is seen in the edit box";
  // Carriage return and the Esc character, 0x1B, are the characters that Enter and Esc would
  // produce.
  for (const int key : {int{'\r'}, 0x1B}) EXPECT_EQ(counts->perCharacter[key], 0) << "character " << key;
  // Unhooked only after the process has ended, so no hooked message is lost before the counts are
  // read.
  UnhookWindowsHookEx(hook);
  FreeLibrary(spy);
  UnmapViewOfFile(counts);
  CloseHandle(mapping);
}

// One Tab moves the focus from the input box to the convert button, so Space presses it and the
// qqdl box fills.
TEST_F(Window, SpacePressesTheFocusedButton) {
  SetText(app.control(编辑框_待转换地址), "abc");
  PressKey(VK_TAB);
  PressKey(VK_SPACE);
  EXPECT_TRUE(WaitFor([&] { return TextOf(app.control(编辑框_旋风地址)) == "qqdl://YWJj"; }, 2000));
}

// Shift+Esc must leave the program running; the plain Esc afterwards shows the keys did reach it.
TEST_F(Window, ShiftEscDoesNotClose) {
  PressKey(VK_ESCAPE, true);
  Sleep(200);
  EXPECT_TRUE(app.running());
  EXPECT_TRUE(IsWindow(app.window()));
  PressKey(VK_ESCAPE);  // the keys do reach the window: Esc alone closes it
  EXPECT_EQ(app.waitForExit(5000), 0u);
}

// Esc closes from any control: reach the control with Tabs, then press Esc.
class EscapeFrom : public testing::TestWithParam<int> {};

// Each parameter is a number of Tabs from the input box, so the control reached is KeyboardOrder
// at that index.
TEST_P(EscapeFrom, ClosesTheWindowWithExitCodeZero) {
  RunningConverter app;
  ASSERT_NE(app.window(), nullptr);
  PressKeys(VK_TAB, GetParam());
  EXPECT_EQ(GetDlgCtrlID(app.focus()), KeyboardOrder[GetParam()]);
  PressKey(VK_ESCAPE);
  EXPECT_EQ(app.waitForExit(5000), 0u);
}

// 0 and 9 are the first and last controls of the order, 1 the convert button, 2 and 5 edit boxes
// in the result group.
INSTANTIATE_TEST_SUITE_P(Controls, EscapeFrom, testing::Values(0, 1, 2, 5, 9));

// activatedItself() reports whether the window reached the front before the driver helped it.
TEST_F(Window, ComesToTheFrontByItselfWithTheFocusInTheInputBox) {
  EXPECT_TRUE(app.activatedItself()) << "no help from the test: no SetForegroundWindow";
  EXPECT_EQ(GetForegroundWindow(), app.window());
  EXPECT_EQ(app.focus(), app.control(编辑框_待转换地址));
}

// Minimised with no other window about, nothing takes the activation or
// hands it back: the focus comes back from what the window noted itself.
struct MinimiseCase {
  const char* what;
  void (*minimise)(HWND);
  void (*restore)(HWND);
};

const MinimiseCase MinimiseCases[] = {
    {"minimise box and taskbar button", [](HWND w) { PostMessageA(w, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
     [](HWND w) { PostMessageA(w, WM_SYSCOMMAND, SC_RESTORE, 0); }},
    {"ShowWindow from another program", [](HWND w) { ShowWindow(w, SW_MINIMIZE); },
     [](HWND w) { ShowWindow(w, SW_RESTORE); }},
};

// Each case is tried with an edit box and with a button holding the focus before minimising, and
// the focus must return to that same control after restore.
TEST_F(Window, FocusComesBackAfterMinimiseAndRestoreAlone) {
  for (const MinimiseCase& c : MinimiseCases) {
    SCOPED_TRACE(c.what);
    for (int id : {编辑框_迅雷地址, 按钮_原始地址}) {
      while (GetDlgCtrlID(app.focus()) != id) PressKey(VK_TAB);  // moved by keys: no deactivation on the way
      c.minimise(app.window());
      ASSERT_TRUE(WaitFor([&] { return IsIconic(app.window()) != FALSE; }, 2000));
      c.restore(app.window());
      ASSERT_TRUE(WaitFor([&] { return !IsIconic(app.window()); }, 2000));
      EXPECT_TRUE(WaitFor([&] { return GetDlgCtrlID(app.focus()) == id; }, 2000))
          << "control " << id << " had the focus; now " << GetDlgCtrlID(app.focus());
    }
  }
}

// Three Tabs from the input box reach 编辑框_迅雷地址, KeyboardOrder[3].
TEST_F(Window, FocusComesBackAfterAnotherWindowWasActive) {
  PressKeys(VK_TAB, 3);
  ASSERT_EQ(GetDlgCtrlID(app.focus()), 编辑框_迅雷地址);
  {
    // The inner block limits the second program's lifetime, so it is gone before the first window
    // is brought back to the front.
    RunningConverter other;  // a new window takes the activation
    ASSERT_NE(other.window(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == other.window(); }, 2000));
  }
  // Activation returns by SetForegroundWindow, and the focus must come back to the box that had
  // it, not to the input box.
  SetForegroundWindow(app.window());
  EXPECT_TRUE(WaitFor([&] { return app.focus() == app.control(编辑框_迅雷地址); }, 2000));
}

// --- Conversion ----------------------------------------------------------------

struct ConversionCase {
  const char* what;
  std::string input;
  std::array<std::string, 4> results;
};

// The four forms of one address in type order; each of them given as input must produce the same
// four forms.
const std::array<std::string, 4> ServerFile = {
    "http://server/file.zip", "thunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo=",
    "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd&1926",
    "qqdl://aHR0cDovL3NlcnZlci9maWxlLnppcA=="};

const ConversionCase ConversionCases[] = {
    {"original address", ServerFile[0], ServerFile},
    {"thunder link", ServerFile[1], ServerFile},
    {"flashget link", ServerFile[2], ServerFile},
    {"qqdl link", ServerFile[3], ServerFile},
    {"capital scheme", "THUNDER://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo=", ServerFile},
    {"no scheme",
     "abc",
     {"abc", "thunder://QUFhYmNaWg==", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1926", "qqdl://YWJj"}},
    {"thunder scheme alone", "thunder://", {"", "", "Flashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=&1926", ""}},
    {"GBK address",
     "http://下载/文件.zip",
     {"http://下载/文件.zip", "thunder://QUFodHRwOi8vz8LU2C/OxLz+LnppcFpa",
      "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly/PwtTYL87EvP4uemlwW0ZMQVNIR0VUXQ==&1926",
      "qqdl://aHR0cDovL8/C1NgvzsS8/i56aXA="}},
};

TEST_F(Window, StartsWithEmptyBoxes) {
  EXPECT_EQ(TextOf(app.control(编辑框_待转换地址)), "");
  EXPECT_EQ(Results(), (std::array<std::string, 4>{}));
}

// Checks each case's boxes against the expected forms and against the command-line program run on
// the same input.
TEST_F(Window, ConvertFillsTheFourForms) {
  for (const auto& c : ConversionCases) {
    SCOPED_TRACE(c.what);
    Convert(c.input);
    const auto results = Results();
    // With --raw and -0 linkconv reads the NUL-ended input and writes each labelled result ended
    // by a NUL, which the loop below rebuilds from the window's boxes.
    const std::string linkconv = RunLinkconv("--raw -0 -t all", c.input + '\0');
    const char* labels[] = {"original: ", "thunder:  ", "flashget: ", "qqdl:     "};
    std::string fromLinkconv;
    for (std::size_t type = 0; type < 4; ++type) {
      // Compared as hex so differing bytes of GBK text show plainly in a failure.
      EXPECT_EQ(Hex(results[type]), Hex(c.results[type])) << "type " << type;
      // A label is bare before an empty result.
      const std::string_view label = labels[type];
      // Before an empty result the label loses its padding: "original: " is cut at its first
      // space, index 9, leaving "original:".
      fromLinkconv +=
          std::string(results[type].empty() ? label.substr(0, label.find(' ')) : label) + results[type] + '\0';
    }
    EXPECT_EQ(Hex(linkconv), Hex(fromLinkconv)) << "linkconv --raw gives what the window shows";
  }
}

// A Thunder link to an address of over 3000 characters with Chinese parts must give exactly what
// ConvertLink gives.
TEST_F(Window, ConvertsLongAndChineseTextLikeTheLibrary) {
  std::string input = "thunder://";
  input += ConvertLink("ftp://例子.中国/" + std::string(3000, 'x') + "/文件名.rar", LinkType::Thunder).substr(10);
  Convert(input);
  const auto results = Results();
  for (std::size_t type = 0; type < 4; ++type) {
    // Casting 0 to 3 to LinkType follows the same order as the result boxes.
    const std::string expected = ConvertLink(input, static_cast<LinkType>(type));
    EXPECT_EQ(results[type].size(), expected.size()) << "type " << type;
    // On a mismatch the message names the first differing position, found with std::mismatch,
    // instead of printing both long texts.
    EXPECT_TRUE(results[type] == expected)
        << "type " << type << ", first difference at "
        << std::mismatch(expected.begin(), expected.end(), results[type].begin(), results[type].end()).first -
               expected.begin();
  }
}

// Typing and setting the input text must leave the results as they are; only the button converts,
// and converting an empty input empties all four boxes.
TEST_F(Window, TypingConvertsNothingAndEmptyInputEmptiesEveryBox) {
  Convert("abc");
  const std::array<std::string, 4> converted = Results();
  ASSERT_EQ(converted[3], "qqdl://YWJj");
  // After the click the focus sits on the convert button, so one Shift+Tab returns it to the input
  // box.
  PressKey(VK_TAB, true);  // the focus is on the convert button after the click
  ASSERT_EQ(app.focus(), app.control(编辑框_待转换地址));
  PressKey(VK_END);
  const WORD typed[] = {'X', 'Y', VK_BACK};
  for (WORD key : typed) PressKey(key);
  // X and Y without Shift type lower-case letters and Backspace deletes the y: "abc" becomes
  // "abcx".
  EXPECT_TRUE(WaitFor([&] { return TextOf(app.control(编辑框_待转换地址)) == "abcx"; }, 1000))
      << "typed into the input box: " << TextOf(app.control(编辑框_待转换地址));
  SetText(app.control(编辑框_待转换地址), "http://server/file.zip");
  Sleep(100);
  EXPECT_EQ(Results(), converted) << "only the button converts";
  Convert("");
  EXPECT_EQ(Results(), (std::array<std::string, 4>{}));
}

// --- Copy ------------------------------------------------------------------------

TEST_F(Window, CopyPutsTheBoxTextAndOneNulOnTheClipboard) {
  // Each result box is filled by hand before its copy button is clicked, so the copy takes the
  // box's current text, not the last conversion.
  Convert("abc");
  // An edited text, an empty one, mixed Chinese, and 5000 characters.
  const std::string edited[] = {"edited by hand", "", "中文 text", std::string(5000, 'q')};
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    const std::string& text = edited[type];
    SetText(app.control(ResultBoxIds[type]), text);
    WriteClipboardText("before");
    Click(app.control(CopyButtonIds[type]));
    std::string bytes;
    SIZE_T blockSize = 0;
    ASSERT_TRUE(ReadClipboardText(bytes, blockSize));
    // The CF_TEXT block must be exactly the text plus one NUL: 5000 characters give a block of
    // 5001 bytes.
    EXPECT_EQ(blockSize, text.size() + 1);
    // The first 40 bytes as hex give a short readable failure before the full comparison.
    EXPECT_EQ(Hex(bytes.substr(0, 40)), Hex((text + '\0').substr(0, 40)));
    EXPECT_EQ(bytes, text + '\0');
  }
}

// The clipboard's text as another program reads it in Unicode, and its locale.
bool ReadClipboardUnicode(std::wstring& text, LCID& locale) {
  // Retries OpenClipboard for up to 8 seconds, since the clipboard may still be held by another
  // process.
  if (!WaitFor([] { return OpenClipboard(nullptr) != FALSE; }, 8000)) return false;
  locale = 0;
  // CF_LOCALE is optional; locale stays 0 when the clipboard carries none.
  if (HANDLE block = GetClipboardData(CF_LOCALE)) {
    locale = *static_cast<const LCID*>(GlobalLock(block));
    GlobalUnlock(block);
  }
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (block) {
    text = static_cast<const wchar_t*>(GlobalLock(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  // Success means Unicode text was found, whether or not a locale came with it.
  return block != nullptr;
}

// With an English user locale on a Chinese system (code page 936), and the
// input language English, copy still gives Chinese to a program that reads
// Unicode: the clipboard's locale is one whose code page is the system's, not
// the input language's. Wine takes the user locale from LC_MESSAGES when the
// program starts, so ctest runs this test on its own with it set
// (window_tests_english_user).
TEST(CopyInEnglish, GivesChineseUnicodeTextWhateverTheInputLanguage) {
  // Skipped unless the user language is English and the ANSI code page is 936; the dedicated ctest
  // entry runs it with those settings.
  if (PRIMARYLANGID(GetUserDefaultLangID()) != LANG_ENGLISH || GetACP() != 936)
    GTEST_SKIP() << "needs an English user locale and code page 936: window_tests_english_user runs it";
  RunningConverter app;
  ASSERT_NE(app.window(), nullptr);
  // The keyboard layout handle the test treats as English, posted as a language change request to
  // the program's window.
  const HKL english = reinterpret_cast<HKL>(0x04090409);
  PostMessageA(app.window(), WM_INPUTLANGCHANGEREQUEST, 0, reinterpret_cast<LPARAM>(english));
  // Waits until the program's thread really uses that layout before copying.
  ASSERT_TRUE(WaitFor([&] { return GetKeyboardLayout(app.threadId()) == english; }, 2000))
      << "input language " << std::hex << reinterpret_cast<UINT_PTR>(GetKeyboardLayout(app.threadId()));
  SetText(app.control(ResultBoxIds[0]), "http://例子/文件.zip");
  WriteClipboardText("before");
  Click(app.control(CopyButtonIds[0]));
  std::wstring text;
  LCID locale = 0;
  ASSERT_TRUE(ReadClipboardUnicode(text, locale));
  // The locale on the clipboard must be Simplified Chinese, the system code page's language, not
  // the English input language.
  EXPECT_EQ(locale, MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT));
  EXPECT_TRUE(text == L"http://\u4f8b\u5b50/\u6587\u4ef6.zip")
      << "CF_UNICODETEXT: "
      << Hex(std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

// Holds the clipboard open with a window of its own, as another program would.
class ClipboardHolder {
 public:
  // A message-only window owns the clipboard, so no visible window appears.
  explicit ClipboardHolder(const std::string& content) {
    owner_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Content is written before the clipboard is opened and then held open until the destructor
    // closes it.
    WriteClipboardText(content);
    open_ = OpenClipboard(owner_) != FALSE;
  }
  ~ClipboardHolder() {
    if (open_) CloseClipboard();
    DestroyWindow(owner_);
  }
  bool open() const { return open_; }

 private:
  HWND owner_ = nullptr;
  bool open_ = false;
};

// While another window holds the clipboard, copying must fail without a message box, without
// hanging the program and without changing the clipboard.
TEST_F(Window, CopyLeavesABusyClipboardAloneAndShowsNothing) {
  Convert("abc");
  {
    ClipboardHolder holder("held by another program");
    ASSERT_TRUE(holder.open());
    // Posted, so this thread is not blocked while the program waits for the clipboard.
    PostMessageA(app.control(按钮_迅雷地址), BM_CLICK, 0, 0);
    Sleep(7000);  // Wine gives up on a held clipboard after about 5 s
    EXPECT_TRUE(app.running());
  }
  std::string bytes;
  SIZE_T blockSize = 0;
  ASSERT_TRUE(ReadClipboardText(bytes, blockSize));
  // The holder's text must still be there after the holder closed the clipboard.
  EXPECT_STREQ(bytes.c_str(), "held by another program");
  int visible = 0;
  // Counts the visible windows of the program's thread: one means only the main window, so no
  // message box came up.
  EnumThreadWindows(
      app.threadId(),
      [](HWND window, LPARAM count) {
        if (IsWindowVisible(window)) ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&visible));
  EXPECT_EQ(visible, 1) << "no message box";
}

// --- Close and the exit page ---------------------------------------------------

std::string RecorderLog() { return ProgramFolder() + "opened.log"; }

// A missing file reads as an empty string, which the exit-page tests take to mean nothing was
// opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The test prefix (with-wine.sh --test-prefix) has the shell "open" http and
// https addresses with our recorder, which logs them, instead of a browser.
std::string OpenCommandOf(const char* scheme) {
  char command[MAX_PATH * 4] = {};
  LONG size = sizeof command;
  const std::string key = std::string(scheme) + "\\shell\\open\\command";
  // RegQueryValueA reads the key's default value; a missing key gives an empty string, and the
  // test then stops with a hint.
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), command, &size) != ERROR_SUCCESS) return {};
  return command;
}

// The local clock's seconds, 0 to 59, compared before and after a close.
int CurrentSecond() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now.wSecond;
}

// Waits for the start of a second whose remainder by 3 is `remainder`.
void WaitForSecondWithRemainder(int remainder) {
  // Up to 4 seconds covers one full cycle of three seconds.
  WaitFor(
      [&] {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // Only the first 300 ms of the second are accepted, so the close starts early in it.
        return now.wSecond % 3 == remainder && now.wMilliseconds < 300;
      },
      4000);
}

class ExitPage : public testing::TestWithParam<int> {};

// Parameters 0, 1 and 2 are the remainders of the close's second by 3; only remainder 0 may open
// the exit page.
TEST_P(ExitPage, OpensExactlyOnSecondsThatAreMultiplesOfThree) {
  // Without the recorder as the http and https handler, the test could not tell whether a page was
  // opened.
  for (const char* scheme : {"http", "https"})
    ASSERT_NE(OpenCommandOf(scheme).find("url_recorder.exe"), std::string::npos)
        << scheme << " opens with '" << OpenCommandOf(scheme) << "': run under with-wine.sh --test-prefix";
  const int remainder = GetParam();
  for (int attempt = 0; attempt < 3; ++attempt) {
    RunningConverter app;
    ASSERT_NE(app.window(), nullptr);
    // The log is deleted after start-up, so only a page opened by the close is seen.
    DeleteFileA(RecorderLog().c_str());
    WaitForSecondWithRemainder(remainder);
    const int second = CurrentSecond();
    // Sent, not posted: it returns after the window has handled the close, so the second can be
    // compared right after.
    SendMessageA(app.window(), WM_CLOSE, 0, 0);
    // A close that crossed into the next second makes the expected result unclear, so that attempt
    // is dropped.
    if (CurrentSecond() != second) continue;  // the second turned over while closing: try again
    EXPECT_EQ(app.waitForExit(5000), 0u);
    // The recorder logs each opened address followed by a newline; one line means the page opened
    // once.
    const std::string expected = std::string(LINKCONV_EXIT_PAGE_ADDRESS) + "\n";
    if (remainder == 0) {
      EXPECT_TRUE(WaitFor([&] { return ReadFile(RecorderLog()) == expected; }, 3000))
          << "second " << second << ", log: " << ReadFile(RecorderLog());
    } else {
      // Gives a late page time to appear before the log is checked for being empty.
      Sleep(1000);
      EXPECT_EQ(ReadFile(RecorderLog()), "") << "second " << second;
    }
    return;
  }
  // Reached only when all three attempts crossed a second boundary.
  FAIL() << "could not close within one second three times";
}

INSTANTIATE_TEST_SUITE_P(Remainders, ExitPage, testing::Values(0, 1, 2));

// Close requests that come while the window is closing, and the shell opens
// the page, are ignored: the page opens once and the program ends with 0.
// The test build's shell dispatches messages while it opens the page, as
// Windows' may; Wine's does not.
TEST(ExitPageOnce, SecondCloseRequestWhileClosingOpensNothingMore) {
  struct Case {
    const char* program;
    const char* fault;
  };
  // The product, and the test build whose shell dispatches messages while opening the page.
  for (const Case& c : {Case{"LinkConverter.exe", nullptr}, Case{"LinkConverterFaults.exe", "shell-pumps"}}) {
    SCOPED_TRACE(c.program);
    bool closedOnTime = false;
    for (int attempt = 0; attempt < 3 && !closedOnTime; ++attempt) {
      RunningConverter app(c.program, c.fault);
      ASSERT_NE(app.window(), nullptr);
      DeleteFileA(RecorderLog().c_str());
      // Starts on a second that is a multiple of three, when closing opens the page.
      WaitForSecondWithRemainder(0);
      // Two close requests and a convert click are queued together, so the second and third arrive
      // while the first close is handled.
      PostMessageA(app.window(), WM_CLOSE, 0, 0);
      PostMessageA(app.window(), WM_CLOSE, 0, 0);
      PostMessageA(app.window(), WM_COMMAND, MAKEWPARAM(按钮_转换, BN_CLICKED), 0);
      EXPECT_EQ(app.waitForExit(5000), 0u);
      Sleep(1000);  // time for a second page to be logged
      const std::string log = ReadFile(RecorderLog());
      // An empty log means the close fell into the next second, so the attempt is repeated.
      closedOnTime = !log.empty();  // otherwise the second turned over before the close: try again
      if (closedOnTime) {
        EXPECT_EQ(log, std::string(LINKCONV_EXIT_PAGE_ADDRESS) + "\n");
      }
    }
    EXPECT_TRUE(closedOnTime) << "the page was not opened in three closes at a multiple of three seconds";
  }
}

// --- Screenshot ----------------------------------------------------------------

TEST_F(Window, LooksBlueWithWhiteBoxesAndYellowCaptions) {
  // Capture waits for the first paint so the colours are the final ones.
  Sleep(300);  // let the first paint finish
  RECT client{};
  GetClientRect(app.window(), &client);
  // The client rectangle becomes screen coordinates, and shot coordinates then equal client
  // coordinates.
  MapWindowPoints(app.window(), nullptr, reinterpret_cast<POINT*>(&client), 2);
  const Screenshot shot = CaptureScreen(client, ProgramFolder() + "window.bmp");
  // The sample points reach x 380 and y 282, so the shot must be at least this big.
  ASSERT_GE(shot.width, 380);
  ASSERT_GE(shot.height, 290);
  struct Point {
    const char* what;
    int x, y;
    COLORREF colour;
  };
  // Points in the blue background and inside each edit box; y 33 lies in the input box's strip
  // above its text line, which is 31 to 51 high.
  const Point points[] = {
      {"client area", 2, 2, BackgroundBlue},
      {"right margin", 380, 150, BackgroundBlue},
      {"inside 分组框1", 200, 58, BackgroundBlue},
      {"inside 分组框2", 200, 282, BackgroundBlue},
      {"between rows", 200, 145, BackgroundBlue},
      {"input box", 150, 41, White},
      {"input box, strip above the text", 150, 33, White},
      {"原始地址 box", 150, 122, White},
      {"迅雷地址 box", 20, 170, White},
      {"快车地址 box, over the label", 20, 218, White},
      {"旋风地址 box", 290, 266, White},
  };
  for (const auto& p : points)
    EXPECT_EQ(shot.at(p.x, p.y), p.colour)
        << p.what << " at " << p.x << "," << p.y << " is " << std::hex << shot.at(p.x, p.y);
  // The caption colour must appear somewhere in each group box's title strip.
  EXPECT_TRUE(shot.anyIn({16, 8, 80, 20}, CaptionYellow)) << "caption of 分组框1";
  EXPECT_TRUE(shot.anyIn({16, 71, 80, 83}, CaptionYellow)) << "caption of 分组框2";
  for (int row = 0; row < 4; ++row) {
    // Label captions fall every 48 pixels from y 95: rows at 95, 143, 191 and 239, each checked
    // over 16 pixels.
    const int top = 95 + 48 * row;
    EXPECT_TRUE(shot.anyIn({16, top, 88, top + 16}, CaptionYellow)) << "label caption " << row;
  }
  // The band from y 111 to 143 lies between the first and second captions, where the empty lines
  // must show no yellow.
  EXPECT_FALSE(shot.anyIn({16, 95 + 16, 88, 95 + 48}, CaptionYellow)) << "nothing between captions";
}

}  // namespace
