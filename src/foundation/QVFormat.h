#pragma once
// Formats in the style of the platform's string formats, for pages and
// output lines: "%@" takes a text, "%ld" and "%d" an integer, "%f" a double written
// with six decimals in the C locale, "%%" writes "%". The format alone is
// scanned: arguments are copied in as they stand, never read as formats, so
// page data holding "%" is safe.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

class QVFormatArgument {
 public:
  QVFormatArgument(std::string_view text) : value_(text) {}
  QVFormatArgument(const char* text) : value_(std::string_view(text)) {}
  QVFormatArgument(const std::string& text) : value_(std::string_view(text)) {}
  // A missing text prints "(null)", as the platform prints nil.
  QVFormatArgument(const std::optional<std::string>& text)
      : value_(text ? Value(std::string_view(*text)) : Value(std::monostate())) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  QVFormatArgument(T number) : value_(static_cast<int64_t>(number)) {}
  QVFormatArgument(double number) : value_(number) {}

 private:
  friend struct QVFormatWriter;
  using Value = std::variant<std::monostate, std::string_view, int64_t, double>;
  Value value_;
};

namespace QVFormat {

// The formatted text. A placeholder without its argument, or with an argument
// of another kind, is a programming error: std::invalid_argument.
std::string format(std::string_view format, std::initializer_list<QVFormatArgument> arguments = {});

// Appends the formatted text to `out`.
void append(std::string& out, std::string_view format, std::initializer_list<QVFormatArgument> arguments = {});

// A double as "%f" writes it: six decimals, C locale ("50.000000").
std::string fixedSixDecimals(double number);

}  // namespace QVFormat
