// printf's formatting into a string, for messages whose translation puts
// the values where its language wants them.
#pragma once

#include <string>

[[gnu::format(gnu_printf, 1, 2)]] std::string Formatted(const char* format, ...);
