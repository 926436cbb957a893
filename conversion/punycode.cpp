// Punycode is a base-36 encoding of where each character beyond ASCII goes
// among the label's characters, taken in the order of their code points.
#include "punycode.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "utf8.h"

namespace {

constexpr std::uint32_t Base = 36;
constexpr std::uint32_t TMin = 1;
constexpr std::uint32_t TMax = 26;
constexpr std::uint32_t Skew = 38;
constexpr std::uint32_t Damp = 700;
constexpr std::uint32_t InitialBias = 72;
constexpr std::uint32_t InitialCharacter = 0x80;

char Digit(std::uint32_t value) { return static_cast<char>(value < 26 ? 'a' + value : '0' + (value - 26)); }

std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / Damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  for (; delta > ((Base - TMin) * TMax) / 2; k += Base) delta /= Base - TMin;
  return k + (Base - TMin + 1) * delta / (delta + Skew);
}

// Appends the variable-length digits of `q` under the bias.
void AppendNumber(std::string& out, std::uint32_t q, std::uint32_t bias) {
  for (std::uint32_t k = Base;; k += Base) {
    const std::uint32_t t = k <= bias ? TMin : k >= bias + TMax ? TMax : k - bias;
    if (q < t) break;
    out += Digit(t + (q - t) % (Base - t));
    q = (q - t) / (Base - t);
  }
  out += Digit(q);
}

// Appends "xn--" and the Punycode of `label`. Labels are short (a host is at
// most 253 bytes), so the sums below stay far from overflowing.
void AppendPunycode(std::string& out, const std::u32string& label) {
  out += "xn--";
  std::uint32_t handled = 0;
  for (char32_t c : label)
    if (c < 0x80) out += static_cast<char>(c), ++handled;
  const std::uint32_t basic = handled;
  if (basic > 0) out += '-';
  std::uint32_t n = InitialCharacter;
  std::uint32_t delta = 0;
  std::uint32_t bias = InitialBias;
  const auto length = static_cast<std::uint32_t>(label.size());
  while (handled < length) {
    std::uint32_t next = UINT32_MAX;
    for (char32_t c : label)
      if (c >= n) next = std::min<std::uint32_t>(next, c);
    delta += (next - n) * (handled + 1);
    n = next;
    for (char32_t c : label) {
      if (c < n) ++delta;
      if (c != n) continue;
      AppendNumber(out, delta, bias);
      bias = Adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
}

bool IsFullStop(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

void AppendLabel(std::string& out, const std::u32string& label) {
  if (std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; })) {
    for (char32_t c : label) out += static_cast<char>(c);
  } else {
    AppendPunycode(out, label);
  }
}

}  // namespace

bool WriteAsciiHost(std::string_view host, std::string& out) {
  out.clear();
  std::u32string label;
  while (!host.empty()) {
    char32_t c = 0;
    const std::size_t length = ReadUtf8Character(host, c);
    if (length == 0) return false;
    host.remove_prefix(length);
    if (IsFullStop(c)) {
      AppendLabel(out, label);
      out += '.';
      label.clear();
    } else {
      label += (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    }
  }
  AppendLabel(out, label);
  return true;
}
