// What linkconv needs from the platform: its arguments, reads of standard
// input, writes of standard output and error, and the terminal's encoding. On
// Linux the terminal's encoding is the locale's; on Windows it is UTF-8,
// arguments come from the wide command line, and a console exchanges
// characters with the program (see SetTextStreams).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Sets the streams up for byte-exact use (binary mode, no SIGPIPE, the
// locale) and returns the arguments after the program name.
std::vector<std::string> StartProgram(int argc, char** argv);

// True where arguments arrive as bytes that --raw may take as they are; false
// where they are wide text and always need turning into code-page bytes.
bool ArgumentsAreBytes();

// Tells whether standard input and output carry text or, with --raw, the
// code page's bytes as they are; until it is called they carry bytes. On Windows a console on
// standard input or output is then read and written as characters, whatever
// the console's code page; elsewhere this changes nothing.
void SetTextStreams(bool text);

// Reads what standard input has at hand, at most `size` bytes, waiting only
// when nothing is there. Returns 0 at the end and -1 on an error (errno set).
// A user's interruption (Ctrl+C in a Windows console) is an error with EINTR.
std::ptrdiff_t ReadStandardInput(char* buffer, std::size_t size);

// The exit status of a program that the user interrupted: on Windows that of
// a console program ended by Ctrl+C, STATUS_CONTROL_C_EXIT.
int InterruptedExitStatus();

// Readies standard output for large writes and returns the size of write
// that keeps it flowing best.
std::size_t PrepareStandardOutput();

// Writes all of `bytes` to standard output, unbuffered. Returns false on an
// error (errno set).
bool WriteStandardOutput(std::string_view bytes);

// Writes a message (UTF-8 on Windows, where a console shows it as characters)
// to standard error, unbuffered. A failure is ignored: there is nowhere left
// to report it.
void WriteStandardError(std::string_view message);

// The terminal's encoding, as named in notes ("UTF-8", "ISO-8859-1", ...).
const char* TerminalEncodingName();

// The code page of the terminal's encoding (65001 for UTF-8), or 0 when it is
// none that linkconv has a table for.
unsigned TerminalCodePage();

// Whether standard output is a terminal (a console on Windows), where a
// person reads what linkconv writes.
bool StandardOutputIsTerminal();
