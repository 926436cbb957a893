// The command line of linkconv: its options, their parsing and its usage text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link_conversion.h"

// What a downloader is handed for each address, in place of its forms.
enum class DownloadForm {
  None,   // the forms themselves
  Url,    // the address to fetch, one a line
  Aria2,  // aria2's input file: the addresses of one download, then its file name
};

struct Options {
  std::optional<LinkType> form;  // none: all four forms, labelled
  DownloadForm download = DownloadForm::None;
  unsigned codePage = 936;
  bool raw = false;
  bool nulEnded = false;
  std::vector<std::string> addresses;
};

enum class Action { Convert, ShowHelp, ShowVersion, Fail };

struct ParsedCommandLine {
  Action action = Action::Convert;
  Options options;
  std::string error;  // for Action::Fail: one line naming the problem
};

// Parses the arguments that follow the program name. Options and addresses
// may be mixed; "--" makes every later argument an address. --help and
// --version take effect where they stand, before any later argument is read.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The full name ("--register") of the desktop command's option (open_link.h)
// that `argument` names, in full or shortened as every long option may be
// ("--reg"); nullopt for an argument that names no such option.
std::optional<std::string> DesktopOptionName(std::string_view argument);

// The synopsis and the list of options.
std::string_view UsageText();

// The usage followed by what the output looks like and how text is handled.
std::string_view HelpText();
