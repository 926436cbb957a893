// linkconv's messages in the user's language. Each message is written in
// English in the code, and that text is the key to its translation in the
// catalogue made from po/LANGUAGE.po; a message the catalogue lacks stays
// English. Only words a person reads are translated: results, the names of
// forms and options, and the labels of the "all" blocks stay as they are.
#pragma once

// Finds the catalogue of the user's language: on Linux the one the locale
// names (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), on Windows the one of the
// user's UI language. Called once, after the locale is set.
void OpenMessageCatalogue();

// `english` in the user's language, or `english` itself. The text returned
// lives as long as the program.
[[gnu::format_arg(1)]] const char* Translated(const char* english);
