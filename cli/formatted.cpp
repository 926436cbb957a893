/*
 * Formats printf-style into a std::string: one pass measures the length, then a second fills a
 * string of exactly that size.
 */
#include "formatted.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

std::string Formatted(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  // The first vsnprintf uses up `arguments`, so this copy feeds the second pass.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}
