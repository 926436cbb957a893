// What linkconv's desktop commands need from the system: handing an address
// to the program that takes its scheme, and telling a person who clicked a
// link, and sees no terminal, what went wrong. On Linux these are gio (or
// xdg-open) and a desktop notification; on Windows ShellExecuteExW and a
// message box. The registration of the schemes is Windows' own.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Hands `address`, an ASCII URL whose scheme the caller has checked, to the
// system's handler of its scheme, as one argument and never through a shell.
// Returns the empty text when it was handed on, else why not, for a person.
std::string OpenWithSystem(const std::string& address);

// Shows `message`, one line of plain text for a person with no control in it
// (VisibleText), on standard error and where a person who started no
// terminal looks: a desktop notification on Linux, a message box on Windows.
// Returns once it is shown (on Windows, once the box is closed).
void ShowDesktopMessage(const std::string& message);

// Runs --register or --unregister where `arguments` ask for one and the
// system has them (Windows); nullopt otherwise.
std::optional<int> RunRegistrationCommand(const std::vector<std::string>& arguments);
