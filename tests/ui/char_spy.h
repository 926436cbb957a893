// What char_spy.dll shares with the window tests.
#pragma once

#include <windows.h>

constexpr char CharSpyMappingName[] = "LinkConverterTestCharSpy";

// How many WM_CHAR messages for an edit box, by character code, the program's
// message loop has taken.
struct CharCounts {
  LONG perCharacter[256];
};
