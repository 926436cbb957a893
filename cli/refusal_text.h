// What a person is told of an address that the rule of download.h refuses:
// by linkconv --to=url and --to=aria2, and by linkconv --open.
#pragma once

#include <string>

#include "download.h"

// "not handed on: ...", for a note on an address of --to=url or --to=aria2.
std::string NotHandedOnText(const Download& download);

// "not opened: ...", for a clicked link.
std::string NotOpenedText(const Download& download);
