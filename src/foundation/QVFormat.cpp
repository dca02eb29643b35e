/*
 * QVFormatWriter, a friend of QVFormatArgument, writes one argument per placeholder kind by
 * reading its variant, while QVFormat::append scans the format, copies the text between
 * placeholders and takes the arguments strictly in order. A kind mismatch, a missing or surplus
 * argument, or an unknown placeholder throws std::invalid_argument, and text already appended to
 * out stays there.
 */
#include "foundation/QVFormat.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

struct QVFormatWriter {
  static void text(std::string& out, const QVFormatArgument& argument) {
    if (std::holds_alternative<std::monostate>(argument.value_)) {
      out += "(null)";
    } else if (auto text = std::get_if<std::string_view>(&argument.value_)) {
      out += *text;
    } else {
      throw std::invalid_argument("%@ needs a text");
    }
  }
  static void integer(std::string& out, const QVFormatArgument& argument) {
    auto number = std::get_if<int64_t>(&argument.value_);
    if (!number) throw std::invalid_argument("%ld needs an integer");
    // Twenty-four chars hold any int64_t in decimal, whose longest form, the minimum, has 20
    // characters.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
    out.append(buffer, result.ptr);
  }
  static void fixed(std::string& out, const QVFormatArgument& argument) {
    double number = 0;
    // An integer is accepted for %f and converted to double, so format("%f", {2}) gives
    // "2.000000".
    if (auto real = std::get_if<double>(&argument.value_)) {
      number = *real;
    } else if (auto whole = std::get_if<int64_t>(&argument.value_)) {
      number = static_cast<double>(*whole);
    } else {
      throw std::invalid_argument("%f needs a number");
    }
    out += QVFormat::fixedSixDecimals(number);
  }
};

namespace QVFormat {

std::string fixedSixDecimals(double number) {
  // NaN and infinities are spelled by hand in printf's lower-case style, sign included.
  if (std::isnan(number)) return std::signbit(number) ? "-nan" : "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  // Large enough for any double written with six decimals.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

void append(std::string& out, std::string_view format, std::initializer_list<QVFormatArgument> arguments) {
  const QVFormatArgument* next = arguments.begin();
  // Hands out the arguments in order; running past the last one means a placeholder without its
  // argument.
  auto take = [&]() -> const QVFormatArgument& {
    if (next == arguments.end()) throw std::invalid_argument("format has more placeholders than arguments");
    return *next++;
  };
  size_t start = 0;
  while (true) {
    size_t percent = format.find('%', start);
    // With no further "%", npos copies the rest of the format before the loop ends.
    out.append(format.substr(start, percent == std::string_view::npos ? std::string_view::npos : percent - start));
    if (percent == std::string_view::npos) break;
    std::string_view rest = format.substr(percent + 1);
    if (rest.starts_with('@')) {
      QVFormatWriter::text(out, take());
      start = percent + 2;
    } else if (rest.starts_with("ld")) {
      QVFormatWriter::integer(out, take());
      start = percent + 3;
    } else if (rest.starts_with('d')) {
      QVFormatWriter::integer(out, take());
      start = percent + 2;
    } else if (rest.starts_with('f')) {
      QVFormatWriter::fixed(out, take());
      start = percent + 2;
    } else if (rest.starts_with('%')) {
      out.push_back('%');
      start = percent + 2;
    } else {
      throw std::invalid_argument("unsupported format placeholder");
    }
  }
  if (next != arguments.end()) throw std::invalid_argument("format has fewer placeholders than arguments");
}

std::string format(std::string_view format, std::initializer_list<QVFormatArgument> arguments) {
  std::string out;
  append(out, format, arguments);
  return out;
}

}  // namespace QVFormat
