#pragma once
// Paths every subsystem shares, and path text joined and cut the way the
// documentation's own paths are written: by "/"-separated components, with
// no file-system access and no normalisation of "." or "..".
#include <string>
#include <string_view>

namespace QVPaths {

// The user's home folder: $HOME, or the password database's entry when it is
// unset or empty. Every per-user file lives under it.
std::string homeDirectory();

// `path` followed by `component` as one more component: runs of "/" collapse
// to one and a trailing "/" goes ("/x/" + "/etc/a.json" is "/x/etc/a.json",
// so an absolute component stays inside). An empty `path` gives the component.
std::string appendingPathComponent(std::string_view path, std::string_view component);

// `path` without its last component, trailing "/" ignored: "/x/A.docset/"
// gives "/x", "/x" gives "/", "/" gives "/", "a" gives "".
std::string deletingLastPathComponent(std::string_view path);

// The last component of `path`, trailing "/" ignored: "/x/A.docset/" gives
// "A.docset", "/" gives "/", "" gives "".
std::string_view lastPathComponent(std::string_view path);

// A file name's extension: the text after its last ".", unless that dot
// begins the name ("a.tar.gz" gives "gz", ".hidden" and "a" give "").
std::string_view pathExtension(std::string_view name);

}  // namespace QVPaths
