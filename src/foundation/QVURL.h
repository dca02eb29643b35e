#pragma once
// Asking a web server about a URL, and URL text.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/QVHTTP.h"

namespace QVURL {

// Sends one HEAD request to `url` (http or https only, redirects followed),
// waiting at most `timeoutInterval` seconds (60 when not a positive number).
// Without `checkForRedirect`: true for the status 200, 204 or 206, false for
// any other status, and true when no answer came at all, so that a failed
// probe never hides what may be there. With it: true only for the status 200
// answered by `url` itself, not by a redirect target. A text that does not
// parse as a URL answers true.
bool URLIsFound(std::string_view url, double timeoutInterval, bool checkForRedirect);

// The URL without the part from its last "#"; the URL itself when what is
// left does not parse as a URL (or there is no "#"). Any RFC 3986 URI
// reference parses: absolute URLs of any scheme ("mailto:x@y.com#z"), and
// relative ones ("page.html#top", "../a.html#x", "/a/b.html#x"); the empty
// text, blanks and characters outside ASCII do not.
std::string URLByDeletingPathFragment(std::string_view url);

// The header fields of a HEAD request to `url` (QVHTTP's rules: redirects
// followed, nothing cached, an idle time-out of `timeoutInterval` seconds)
// when the final answer has the status 200 exactly; nullopt otherwise.
std::optional<QVHTTP::HeaderFields> headRequestForURL(std::string_view url, double timeoutInterval);
// The "Etag" field of that answer.
std::optional<std::string> etagForURL(std::string_view url, double timeoutInterval);

}  // namespace QVURL
