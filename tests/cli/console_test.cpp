// linkconv.exe in a real console, as on a Chinese Windows (UI language
// Chinese, console code page 936) and on an English one (English, 437): what
// a person types reaches it as characters, and what it writes shows as
// characters, in the user's language, whatever the code page.
//
// The console is the test program's own (AllocConsole). linkconv.exe runs
// attached to it; the test types into its input buffer as a keyboard would
// and reads the characters back off its screen buffer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "link_conversion.h"

namespace {

constexpr std::wstring_view ChineseAddress = L"http://\u4f8b\u5b50/\u6587\u4ef6.zip";  // http://例子/文件.zip
// Its Thunder link, made from its GBK bytes.
constexpr std::wstring_view ChineseThunderLink = L"thunder://QUFodHRwOi8vwP3X0y/OxLz+LnppcFpa";

std::string ToCodePage(UINT codePage, std::wstring_view text) {
  const int size = static_cast<int>(text.size());
  std::string bytes(static_cast<std::size_t>(size) * 4, '\0');
  bytes.resize(static_cast<std::size_t>(WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(),
                                                            static_cast<int>(bytes.size()), nullptr, nullptr)));
  return bytes;
}

std::wstring Widened(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring ProgramPath(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// Ctrl+C typed into the console reaches every program attached to it, the
// test program too, which must live on.
BOOL WINAPI SurviveInterruption(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

// A user's Windows: the console's code page and the UI language. Wine takes
// the UI language from the locale of LC_MESSAGES, so each system's tests run
// in a Wine of that language (see CMakeLists.txt).
struct UserSystem {
  UINT codePage;
  bool chinese;
  const char* name;
};

constexpr UserSystem ChineseSystem = {936, true, "Chinese936"};
constexpr UserSystem EnglishSystem = {437, false, "English437"};

// A console of the test program's own, set to one code page, on which it
// starts linkconv.exe with the user's UI language. The test's own output
// keeps going where it went.
class ConsoleSession {
 public:
  explicit ConsoleSession(UINT codePage) {
    for (int i = 0; i < 3; ++i) saved_[i] = GetStdHandle(StandardHandles[i]);
    FreeConsole();
    if (!AllocConsole()) return;
    SetConsoleCtrlHandler(SurviveInterruption, TRUE);
    SetConsoleCP(codePage);
    SetConsoleOutputCP(codePage);
    input_ = OpenConsole(L"CONIN$");
    screen_ = OpenConsole(L"CONOUT$");
    SetConsoleScreenBufferSize(screen_, {200, 300});
    SetStdHandle(STD_INPUT_HANDLE, input_);
    SetStdHandle(STD_OUTPUT_HANDLE, screen_);
    SetStdHandle(STD_ERROR_HANDLE, screen_);
  }

  ~ConsoleSession() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(input_);
    CloseHandle(screen_);
    FreeConsole();
    for (int i = 0; i < 3; ++i) SetStdHandle(StandardHandles[i], saved_[i]);
  }

  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  bool ready() const { return input_ != INVALID_HANDLE_VALUE && screen_ != INVALID_HANDLE_VALUE; }

  // Starts linkconv.exe with `arguments` on this console.
  bool Start(std::wstring_view arguments) {
    std::wstring commandLine = L"\"" + ProgramPath(L"linkconv.exe") + L"\" " + std::wstring(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process_) != 0;
  }

  // Types `text` as key presses; '\r' is the Enter key, '\x1a' is Ctrl+Z and
  // '\x03' is Ctrl+C.
  void Type(std::wstring_view text) {
    for (wchar_t c : text) {
      INPUT_RECORD presses[2]{};
      for (int i = 0; i < 2; ++i) {
        KEY_EVENT_RECORD& key = presses[i].Event.KeyEvent;
        presses[i].EventType = KEY_EVENT;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.uChar.UnicodeChar = c;
        key.wVirtualKeyCode = c == L'\r' ? VK_RETURN : c == 0x1A ? 'Z' : c == 0x03 ? 'C' : 0;
        key.dwControlKeyState = c == 0x1A || c == 0x03 ? LEFT_CTRL_PRESSED : 0;
      }
      DWORD written = 0;
      WriteConsoleInputW(input_, presses, 2, &written);
    }
  }

  // linkconv's exit code, or STILL_ACTIVE when it has not ended in time.
  DWORD WaitForExit() const {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // The screen's rows, each without its trailing blanks, joined by '\n'.
  std::wstring Screen() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen_, &info);
    std::wstring screen;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD got = 0;
      ReadConsoleOutputCharacterW(screen_, row.data(), static_cast<DWORD>(row.size()), {0, y}, &got);
      std::wstring_view line(row.data(), got);
      line = line.substr(0, line.find_last_not_of(L' ') + 1);
      screen.append(line).append(1, L'\n');
    }
    return screen;
  }

 private:
  static constexpr DWORD StandardHandles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

  static HANDLE OpenConsole(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
  }

  HANDLE saved_[3]{};
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
};

std::string Narrowed(std::wstring_view text) { return ToCodePage(CP_UTF8, text); }

bool HasRow(const std::wstring& screen, std::wstring_view line) {
  return (L"\n" + screen).find(L"\n" + std::wstring(line) + L"\n") != std::wstring::npos;
}

// Fails, showing the screen, unless `screen` holds `line` as a whole row.
void ExpectRow(const std::wstring& screen, std::wstring_view line) {
  EXPECT_TRUE(HasRow(screen, line)) << "row:    " << Narrowed(line) << "\nscreen:\n" << Narrowed(screen);
}

// Waits until the console's screen holds `line` as a whole row.
bool AwaitRow(const ConsoleSession& console, std::wstring_view line) {
  for (int i = 0; i < 200 && !HasRow(console.Screen(), line); ++i) Sleep(50);
  return HasRow(console.Screen(), line);
}

class LinkconvInConsole : public testing::TestWithParam<UserSystem> {
 protected:
  void SetUp() override {
    const bool chinese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
    ASSERT_EQ(chinese, GetParam().chinese)
        << "these tests need a Wine whose UI language is " << (GetParam().chinese ? "Chinese" : "English");
  }

  // `english` or `chinese`, as the user's language asks.
  static std::wstring InLanguage(std::wstring_view english, std::wstring_view chinese) {
    return std::wstring(GetParam().chinese ? chinese : english);
  }
};

TEST_P(LinkconvInConsole, TypedChineseAddressGivesItsGbkLinks) {
  ConsoleSession console(GetParam().codePage);
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(console.Start(L""));
  console.Type(std::wstring(ChineseAddress) + L"\r\x1a\r");
  ASSERT_EQ(console.WaitForExit(), 0u) << "Ctrl+Z then Enter must end the input\n" << Narrowed(console.Screen());

  const std::string gbk = ToCodePage(936, ChineseAddress);
  const CodePage gbkCodePage = CodePage::FromNumber(936);
  const std::wstring screen = console.Screen();
  ExpectRow(screen, L"original: " + std::wstring(ChineseAddress));
  ExpectRow(screen, L"thunder:  " + std::wstring(ChineseThunderLink));
  ExpectRow(screen, L"flashget: " + Widened(ConvertLink(gbk, LinkType::FlashGet, gbkCodePage)));
  ExpectRow(screen, L"qqdl:     " + Widened(ConvertLink(gbk, LinkType::Xuanfeng, gbkCodePage)));
}

TEST_P(LinkconvInConsole, DecodedChineseAddressShowsAsCharacters) {
  ConsoleSession console(GetParam().codePage);
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(console.Start(L"-t original " + std::wstring(ChineseThunderLink)));
  ASSERT_EQ(console.WaitForExit(), 0u);
  ExpectRow(console.Screen(), ChineseAddress);
}

TEST_P(LinkconvInConsole, ErrorsShowAsCharacters) {
  ConsoleSession console(GetParam().codePage);
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(console.Start(L"-t \u94fe\u63a5"));  // 链接
  ASSERT_EQ(console.WaitForExit(), 2u);
  // The error, then one line that points to --help, and no more.
  const std::wstring screen = console.Screen();
  ExpectRow(screen, InLanguage(L"linkconv: unknown form '\u94fe\u63a5'\nTry 'linkconv --help' for more information.",
                               L"linkconv: \u672a\u77e5\u7684\u5f62\u5f0f '\u94fe\u63a5'\n"  // 未知的形式
                               L"\u8fd0\u884c 'linkconv --help' \u53ef\u67e5\u770b\u66f4\u591a\u4fe1\u606f\u3002"));
  EXPECT_FALSE(HasRow(screen, InLanguage(L"Usage: linkconv [OPTION]... [ADDRESS]...",
                                         L"\u7528\u6cd5\uff1alinkconv [\u9009\u9879]... [\u5730\u5740]...")))
      << Narrowed(screen);
}

// A note on an address comes before the whole of its block, never inside it.
TEST_P(LinkconvInConsole, NoteComesBeforeItsBlock) {
  ConsoleSession console(GetParam().codePage);
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(console.Start(L"qqdl://5L6L5a2Q"));  // 例子 in UTF-8
  ASSERT_EQ(console.WaitForExit(), 0u);
  ExpectRow(
      console.Screen(),
      InLanguage(
          L"linkconv: address 1: decoded address is UTF-8, not code page 936; shown as UTF-8",
          L"linkconv: \u7b2c 1 \u4e2a\u5730\u5740\uff1a\u89e3\u51fa\u7684\u5730\u5740\u662f "
          L"UTF-8\uff0c\u800c\u4e0d\u662f\u4ee3\u7801\u9875 936 \u7684\u6587\u5b57\uff1b\u6309 UTF-8 \u663e\u793a") +
          L"\noriginal: \u4f8b\u5b50\nthunder:  thunder://QUHkvovlrZBaWg==");
}

// "/?" shows the help, as it does for Windows programs.
TEST_P(LinkconvInConsole, SlashQuestionShowsTheHelp) {
  ConsoleSession console(GetParam().codePage);
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(console.Start(L"/?"));
  ASSERT_EQ(console.WaitForExit(), 0u);
  ExpectRow(console.Screen(), InLanguage(L"Usage: linkconv [OPTION]... [ADDRESS]...",
                                         L"\u7528\u6cd5\uff1alinkconv [\u9009\u9879]... [\u5730\u5740]..."));
}

TEST_P(LinkconvInConsole, HelpInTheUsersLanguage) {
  ConsoleSession console(GetParam().codePage);
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(console.Start(L"--help"));
  ASSERT_EQ(console.WaitForExit(), 0u);
  const std::wstring screen = console.Screen();
  ExpectRow(screen,
            InLanguage(L"Usage: linkconv [OPTION]... [ADDRESS]...",
                       L"\u7528\u6cd5\uff1alinkconv [\u9009\u9879]... [\u5730\u5740]..."));  // 用法：[选项] [地址]
  ExpectRow(
      screen,
      InLanguage(L"  -h, --help             show this help and exit",
                 L"  -h, --help             \u663e\u793a\u672c\u5e2e\u52a9\u5e76\u9000\u51fa"));  // 显示本帮助并退出
}

// Under 936, 0x80 is the euro sign and 0xFF begins no character: it shows as
// U+FFFD, the character a console has for a byte that is none, and a note
// names it.
TEST_P(LinkconvInConsole, DecodedBytesShowAsFarAsTheyRead) {
  ConsoleSession console(GetParam().codePage);
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(console.Start(L"-t original qqdl://eIB5/3o="));  // x 80 y FF z
  ASSERT_EQ(console.WaitForExit(), 0u);
  const std::wstring screen = console.Screen();
  ExpectRow(screen, L"x\u20acy\ufffdz");
  const std::wstring named = InLanguage(L"0xFF at byte 4", L"0xFF\uff08\u7b2c 4 \u5b57\u8282\uff09");  // （第 4 字节）
  std::wstring unwrapped = screen;  // the note is longer than a row
  std::erase(unwrapped, L'\n');
  EXPECT_NE(unwrapped.find(named), std::wstring::npos) << Narrowed(screen);
}

// Ctrl+C ends linkconv as it ends any console program, STATUS_CONTROL_C_EXIT,
// after the lines typed before it were converted and shown; the line being
// typed is dropped. Ctrl+C before anything is typed ends it the same way.
TEST_P(LinkconvInConsole, CtrlCInterruptsAfterWhatWasTyped) {
  struct Case {
    const char* what;
    std::wstring typedBefore;
    std::wstring shownBefore;
  };
  const Case cases[] = {
      {"after a line", std::wstring(ChineseAddress) + L"\r", std::wstring(ChineseThunderLink)},
      {"at the start", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleSession console(GetParam().codePage);
    ASSERT_TRUE(console.ready());
    ASSERT_TRUE(console.Start(L"-t thunder"));
    console.Type(c.typedBefore);
    if (!c.shownBefore.empty()) {
      ASSERT_TRUE(AwaitRow(console, c.shownBefore)) << Narrowed(console.Screen());
    }
    // The console echoes a line only while a program reads it: linkconv is
    // then waiting for input.
    console.Type(L"http://half/typed");
    ASSERT_TRUE(AwaitRow(console, L"http://half/typed")) << Narrowed(console.Screen());
    console.Type(L"\x03");
    ASSERT_EQ(console.WaitForExit(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << Narrowed(console.Screen());
    const std::wstring screen = console.Screen();
    if (!c.shownBefore.empty()) ExpectRow(screen, c.shownBefore);
    EXPECT_EQ(screen.find(L"thunder://QUFodHRwOi8vaGFsZi90eXBlZFpa"), std::wstring::npos)
        << "the line cut off by Ctrl+C is not converted\n"
        << Narrowed(screen);
  }
}

// A console acts on escape sequences and reorders text around direction
// controls: an address decoded from a link shows them escaped, with a note.
TEST_P(LinkconvInConsole, ControlsShowEscaped) {
  ConsoleSession console(GetParam().codePage);
  ASSERT_TRUE(console.ready());
  // "\x1B[2J" then U+202E and "gpj.exe", in UTF-8.
  ASSERT_TRUE(console.Start(L"-t original qqdl://G1sySuKArmdwai5leGU="));
  ASSERT_EQ(console.WaitForExit(), 0u);
  const std::wstring screen = console.Screen();
  ExpectRow(screen, L"\\x1B[2J\\u202Egpj.exe");
  const std::wstring note = InLanguage(L"control characters are shown escaped",
                                       L"\u63a7\u5236\u5b57\u7b26\u5728\u7ec8\u7aef\u4e0a");  // 控制字符在终端上
  EXPECT_NE(screen.find(note), std::wstring::npos) << Narrowed(screen);
}

INSTANTIATE_TEST_SUITE_P(Systems, LinkconvInConsole, testing::Values(ChineseSystem, EnglishSystem),
                         [](const testing::TestParamInfo<UserSystem>& system) { return system.param.name; });

// --raw writes the code page's bytes as they are, even to a console: under
// console code page 936 the GBK bytes of a decoded address show as Chinese.
TEST(RawLinkconvInConsole, WritesBytesForTheConsoleCodePage) {
  ConsoleSession console(936);
  ASSERT_TRUE(console.ready());
  ASSERT_TRUE(console.Start(L"--raw -t original " + std::wstring(ChineseThunderLink)));
  ASSERT_EQ(console.WaitForExit(), 0u);
  ExpectRow(console.Screen(), ChineseAddress);
}

}  // namespace
