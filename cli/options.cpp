// Parsing of linkconv's command line, in the manner of getopt_long: short
// options may be combined ("-r0") and take their value attached ("-tqqdl") or
// as the next argument; long ones may be shortened where that is unambiguous
// and take it after "=" or as the next argument. getopt_long itself is not
// used: its state is global, where the fuzz target runs the whole program
// again and again in one process, and its messages are not in our
// catalogues.
#include "options.h"

#include <algorithm>
#include <array>

#include "code_page_text.h"
#include "download.h"
#include "formatted.h"
#include "messages.h"

namespace {

// One option as both parsers read it: `key` is its short letter and the case ApplyOption switches
// on, `name` its long form without "--", and `takesValue` whether a value is taken, attached or
// from the next argument.
struct OptionSpec {
  char key;
  std::string_view name;
  bool takesValue;
};

// The key of the desktop commands' options, which have no short form: they
// are read where they stand first (open_link.h), and are no conversion's.
constexpr char DesktopKey = '\0';

// Long names may be shortened only to a prefix that begins a single entry. For example, "--r"
// begins both "raw" and "register" and is ambiguous, while "--ra", "--co" and "--f" each find one.
// The four DesktopKey entries are found by name only, and ParseLongOption turns them into a
// failure.
constexpr std::array<OptionSpec, 10> OptionSpecs = {{
    {'t', "to", true},
    {'c', "code-page", true},
    {'r', "raw", false},
    {'0', "null", false},
    {'h', "help", false},
    {'V', "version", false},
    {DesktopKey, "open", true},
    {DesktopKey, "register", false},
    {DesktopKey, "unregister", false},
    {DesktopKey, "force", false},
}};

// Accepts one to five decimal digits and nothing else: no sign, no spaces. Leading zeros are kept
// as a number, so "01252" reads as 1252. IsTextCodePage then decides whether the number is a code
// page that linkconv knows.
std::optional<unsigned> ParseCodePage(std::string_view text) {
  // Five digits at most keeps `number` below 100000, so the loop below cannot overflow an
  // unsigned.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (!IsTextCodePage(number)) return std::nullopt;
  return number;
}

// Folds only ASCII A-Z in `text`, so "QQDL" equals "qqdl". `lowerCase` must already be lower case,
// and bytes beyond ASCII must match exactly.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  return text.size() == lowerCase.size() && std::equal(text.begin(), text.end(), lowerCase.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// Sets `form` and `download`; false when `text` names neither.
bool ParseForm(std::string_view text, std::optional<LinkType>& form, DownloadForm& download) {
  // The names a user types for the four link forms. "qqdl" selects LinkType::Xuanfeng.
  static constexpr std::array<std::pair<std::string_view, LinkType>, 4> Forms = {{
      {"original", LinkType::Original},
      {"thunder", LinkType::Thunder},
      {"flashget", LinkType::FlashGet},
      {"qqdl", LinkType::Xuanfeng},
  }};
  // `download` is written first and on every call, so a later -t replaces an earlier one whole.
  // For example, "-turl -tthunder" ends with form Thunder and download None.
  download = EqualsIgnoringCase(text, "url")     ? DownloadForm::Url
             : EqualsIgnoringCase(text, "aria2") ? DownloadForm::Aria2
                                                 : DownloadForm::None;
  // "all", "url" and "aria2" leave `form` empty, which stands for no single link form.
  if (download != DownloadForm::None || EqualsIgnoringCase(text, "all")) {
    form.reset();
    return true;
  }
  for (const auto& [name, type] : Forms) {
    if (EqualsIgnoringCase(text, name)) {
      form = type;
      return true;
    }
  }
  return false;
}

// A '\0' inside a group of short options must not match the desktop options, which all share
// DesktopKey. It gets nullptr and so reads as an unknown option.
const OptionSpec* FindByKey(char key) {
  for (const OptionSpec& option : OptionSpecs)
    if (option.key == key && key != DesktopKey) return &option;
  return nullptr;
}

// The option named `name`, or whose name alone begins with it, as
// getopt_long allows ("--ra", "--co=1252"); null for none, and `ambiguous`
// set where it begins more than one.
const OptionSpec* FindByName(std::string_view name, bool& ambiguous) {
  // Reset on each call, so a caller sees only this lookup's result.
  ambiguous = false;
  // An exact name wins before prefixes are tried, so a full name is never called ambiguous.
  for (const OptionSpec& option : OptionSpecs)
    if (option.name == name) return &option;
  const OptionSpec* found = nullptr;
  for (const OptionSpec& option : OptionSpecs) {
    // An empty name, as in "--=x", matches no prefix and ends as an unknown option.
    if (name.empty() || !option.name.starts_with(name)) continue;
    // A second prefix match makes the name ambiguous. Null is returned rather than either option.
    if (found != nullptr) {
      ambiguous = true;
      return nullptr;
    }
    found = &option;
  }
  return found;
}

// The text goes through VisibleText before quoting, so control characters in a user's argument
// cannot act on the terminal through the message.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  return quoted.append(VisibleText(text)).append(1, '\'');
}

// A parse that failed: `message`, a format for one text, names the problem
// with `text`, which it shows quoted.
ParsedCommandLine Failure(const char* message, std::string_view text) {
  // Replaces the whole result: options gathered so far are dropped, and Action::Fail stops both
  // parse loops.
  return {Action::Fail, {}, Formatted(message, Quoted(text).c_str())};
}

// The failure of a desktop command's option met among the conversions'.
ParsedCommandLine MisplacedDesktopOption(std::string_view name, std::string_view argument) {
#ifdef _WIN32
  constexpr bool RegistersHere = true;
#else
  constexpr bool RegistersHere = false;
#endif
  // On other systems --register, --unregister and --force exist only on Windows. --open is refused
  // here on every system because it must stand first, alone with its link.
  if (!RegistersHere && name != "open") return Failure(Translated("option %s is for Windows only"), argument);
  return Failure(
      Translated(
          "option %s stands only in linkconv --open LINK, linkconv --register [--force] and linkconv --unregister"),
      argument);
}

// Carries out one option; fills result.action and result.error as needed.
void ApplyOption(char key, std::string_view value, ParsedCommandLine& result) {
  // A failure replaces `result` whole. -h and -V only change the action, and the loops stop on any
  // action but Convert. No case handles DesktopKey, because callers never pass it.
  Options& options = result.options;
  switch (key) {
    case 't':
      if (!ParseForm(value, options.form, options.download)) result = Failure(Translated("unknown form %s"), value);
      break;
    case 'c':
      if (auto number = ParseCodePage(value)) {
        options.codePage = *number;
      } else {
        result = Failure(Translated("unknown code page %s"), value);
      }
      break;
    case 'r':
      options.raw = true;
      break;
    case '0':
      options.nulEnded = true;
      break;
    case 'h':
      result.action = Action::ShowHelp;
      break;
    case 'V':
      result.action = Action::ShowVersion;
      break;
  }
}

// Handles "--name" or "--name=value"; `next` is the index of the following
// argument, moved on when it is taken as the value.
void ParseLongOption(const std::vector<std::string>& arguments, std::size_t& next, ParsedCommandLine& result) {
  // The caller has already moved `next` past this argument, hence `next - 1`.
  const std::string_view argument = arguments[next - 1];
  const std::size_t equals = argument.find('=');
  // The name lies between "--" and any "=". For example, "--co=1252" has `equals` at 4, so the
  // name is "co" (code-page) and the value is "1252".
  const std::string_view name = argument.substr(2, equals == std::string_view::npos ? argument.npos : equals - 2);
  bool ambiguous = false;
  const OptionSpec* option = FindByName(name, ambiguous);
  if (ambiguous) {
    // Messages quote the argument only up to "=", so they never show the value.
    result = Failure(Translated("option %s is ambiguous"), argument.substr(0, equals));
  } else if (option == nullptr) {
    result = Failure(Translated("unknown option %s"), argument.substr(0, equals));
  } else if (option->key == DesktopKey) {
    result = MisplacedDesktopOption(option->name, argument.substr(0, equals));
  } else if (!option->takesValue && equals != std::string_view::npos) {
    result = Failure(Translated("option %s takes no value"), argument.substr(0, equals));
  } else if (!option->takesValue) {
    ApplyOption(option->key, {}, result);
  } else if (equals != std::string_view::npos) {
    ApplyOption(option->key, argument.substr(equals + 1), result);
  } else if (next < arguments.size()) {
    // The next argument is taken whatever it begins with. "--to -x" therefore fails as the unknown
    // form "-x", not as an option.
    ApplyOption(option->key, arguments[next++], result);
  } else {
    // No "=" is present here, so the argument is quoted whole.
    result = Failure(Translated("option %s needs a value"), argument);
  }
}

// Handles one or more short options in one argument, such as "-r0" or "-tqqdl".
void ParseShortOptions(const std::vector<std::string>& arguments, std::size_t& next, ParsedCommandLine& result) {
  const std::string_view argument = arguments[next - 1];
  // Stops at a failure and at -h or -V. In "-hx", help is chosen and 'x' is never looked at.
  for (std::size_t i = 1; i < argument.size() && result.action == Action::Convert; ++i) {
    const OptionSpec* option = FindByKey(argument[i]);
    if (option == nullptr) {
      // Names the single unknown letter, not the whole group.
      result = Failure(Translated("unknown option %s"), std::string("-") + argument[i]);
    } else if (!option->takesValue) {
      ApplyOption(option->key, {}, result);
    } else if (i + 1 < argument.size()) {
      ApplyOption(option->key, argument.substr(i + 1), result);
      // The value used up the rest of the argument, so no letters remain to parse as options.
      return;
    } else if (next < arguments.size()) {
      ApplyOption(option->key, arguments[next++], result);
    } else {
      result = Failure(Translated("option %s needs a value"), std::string("-") + argument[i]);
    }
  }
}

}  // namespace

// Arguments are read left to right until the end, a failure, or a help or version request. Later
// options override earlier ones.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  // Windows programs show their help for "/?"; elsewhere it is a path.
#ifdef _WIN32
  constexpr bool SlashQuestionIsHelp = true;
#else
  constexpr bool SlashQuestionIsHelp = false;
#endif
  ParsedCommandLine result;
  bool optionsEnded = false;
  // `next` is advanced here and, when an option takes its value from the next argument, again
  // inside the helpers.
  for (std::size_t next = 0; next < arguments.size() && result.action == Action::Convert;) {
    const std::string& argument = arguments[next++];
    // After "--", "/?" is an address like any other.
    if (SlashQuestionIsHelp && !optionsEnded && argument == "/?") {
      result.action = Action::ShowHelp;
    } else if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      result.options.addresses.push_back(argument);
    } else if (argument == "--") {
      // Only the first "--" ends options. `optionsEnded` is tested first, so a second "--" becomes
      // an address.
      optionsEnded = true;
    } else if (argument[1] == '-') {
      ParseLongOption(arguments, next, result);
    } else {
      ParseShortOptions(arguments, next, result);
    }
  }
  return result;
}

// Gives the full name of a desktop option, so "--reg" yields "--register". It gives nullopt for a
// conversion's option, an unknown name, or an ambiguous one such as "--r". RunDesktopCommand
// passes it only the text before any "=".
std::optional<std::string> DesktopOptionName(std::string_view argument) {
  if (!argument.starts_with("--")) return std::nullopt;
  bool ambiguous = false;
  const OptionSpec* option = FindByName(argument.substr(2), ambiguous);
  if (option == nullptr || option->key != DesktopKey) return std::nullopt;
  return "--" + std::string(option->name);
}

// The English text is the catalogue key, so any change to it leaves the message untranslated until
// the catalogues carry the new text.
std::string_view UsageText() {
  return Translated(R"(Usage: linkconv [OPTION]... [ADDRESS]...
Converts download addresses between their original form and their thunder://,
Flashget:// and qqdl:// links. Without ADDRESS, or where ADDRESS is -, reads
one address per line from standard input (an address that is "-" itself can
be given there).

  -t, --to=FORM          all (default), original, thunder, flashget, qqdl,
                         url (the address to fetch) or aria2 (aria2's input
                         file)
  -c, --code-page=CP     936 (default), 65001, or a single-byte code page such
                         as 1252 (437, 850, 852, 855, 857, 860-863, 865, 866,
                         869, 874, 1250-1258, 20866, 21866, 28591-28599,
                         28603, 28605)
  -r, --raw              no transcoding: arguments, input and output are the
                         code page's bytes as they are
  -0, --null             items on standard input and output end with a NUL
                         byte instead of a newline
  -h, --help             show this help and exit
  -V, --version          show the version and exit
      --open=LINK        open a thunder://, Flashget:// or qqdl:// link as the
                         desktop's handler of such links (see below)
      --register         on Windows, make linkconvw.exe the current user's
                         handler of these links
      --force            with --register, take them over from another program
      --unregister       on Windows, undo --register
)");
}

// Printed by the caller after UsageText for --help. Like it, the text is returned in the user's
// language, and an edit to the English text is a new catalogue key.
std::string_view HelpText() {
  return Translated(R"(
Input: a CR right before a LF is dropped, and a last line without LF counts.
With -0 items end with NUL and nothing is dropped.

Output: with one FORM, one line (or NUL-ended item) per address: the result,
or an empty line where the result is empty. With "all", a block per address,
blocks separated by an empty line:
  original: http://server/file.zip
  thunder:  thunder://...
  flashget: Flashget://...&1926
  qqdl:     qqdl://...
With -0 every line of a block ends with NUL, and so does the empty line.

Downloads: --to=url writes, for each address, the address to fetch, one a
line: ASCII, the bytes of the link's original exactly, each byte that may
not stand in a URL escaped as %XX of that byte (escapes already there are
kept), a host beyond ASCII in Punycode. --to=aria2 writes aria2's input
file: for each address a line with that address and, where it differs and a
tab before it, the text its author wrote escaped as UTF-8 (as a browser
would send it), then "  out=NAME" with the file name the path gives, read as
its author wrote it and safe on Windows and Linux:
  linkconv --to=aria2 < links.txt | aria2c -i -
An original that is one whole escaped address (http%3A%2F%2F...) is decoded
once. Only http, https, ftp, magnet and ed2k addresses are written (aria2
takes no ed2k ones); any other, a relative one (no page is known here), one
whose host no browser would reach and a link cut at a NUL byte are refused
with a note, as an empty line with --to=url.

Text: links carry the code page's bytes. An address is transcoded into the
code page from the terminal's encoding: the locale's on Linux; on Windows the
command line's characters, and UTF-8 on standard input and output. One that
is not valid there, or holds a character the code page lacks, keeps its
bytes, with a note on standard error. An address given in its original form
is shown as given. One decoded from a link is shown as the text its author
wrote: as it is when ASCII; transcoded when it is text of the code page; as
UTF-8 when it is UTF-8 (with a note; bytes valid in both read as UTF-8 only
when that is plausible); otherwise as far as it reads as text of the code
page, each byte that begins no character written as it is (with a note
naming those bytes). No byte is ever dropped or replaced. A UTF-8 byte order
mark at the start of the input is dropped. --raw transcodes nothing, both
ways (arguments on Windows still are).

On a terminal, control characters in an original address are shown escaped
(\x1B, \u202E), with a note; through a pipe or into a file the text is
exact. A malformed link gets a note naming what is off.

Exit status: 0 when done, 1 on a read or write error, when memory runs out or
when --to=url or --to=aria2 refused an address (the others are written all
the same), 2 on bad usage.
)");
}
