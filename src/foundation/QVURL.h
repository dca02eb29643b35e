#pragma once
// Asking a web server about a URL.
#include <string_view>

namespace QVURL {

// Sends one HEAD request to `url` (http or https only, redirects followed),
// waiting at most `timeoutInterval` seconds (60 when not a positive number).
// Without `checkForRedirect`: true for the status 200, 204 or 206, false for
// any other status, and true when no answer came at all, so that a failed
// probe never hides what may be there. With it: true only for the status 200
// answered by `url` itself, not by a redirect target. A text that does not
// parse as a URL answers true. An https URL of a loopback address is verified
// against VANTEL_LOOPBACK_CA_FILE when that is set (see QVHTTP.h); such a probe
// follows no redirect.
bool URLIsFound(std::string_view url, double timeoutInterval, bool checkForRedirect);

}  // namespace QVURL
