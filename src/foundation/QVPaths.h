#pragma once
// Paths every subsystem shares.
#include <string>

namespace QVPaths {

// The user's home folder: $HOME, or the password database's entry when it is
// unset or empty. Every per-user file lives under it.
std::string homeDirectory();

}  // namespace QVPaths
