// printf's formatting into a string, for messages whose translation puts
// the values where its language wants them.
#pragma once

#include <string>

// The checks of printf's formats as the C library at hand formats: MinGW's
// GCC takes `printf` for Microsoft's, which lacks %zu.
#if defined(__MINGW32__)
#define LINKCONV_PRINTF_FORMAT gnu_printf
#else
#define LINKCONV_PRINTF_FORMAT printf
#endif

[[gnu::format(LINKCONV_PRINTF_FORMAT, 1, 2)]] std::string Formatted(const char* format, ...);
