#pragma once
// Aborts one page when a required value is missing, empty or unknown. The
// renderers catch it and print an error page instead.
#include <stdexcept>
#include <string>

class QVRenderingError : public std::runtime_error {
 public:
  explicit QVRenderingError(const std::string& reason) : std::runtime_error(reason) {}
};
