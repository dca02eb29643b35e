#pragma once
// Blocking HTTP(S) downloads for the update check and the prebuilt index.
//
// Rules every transfer here follows:
// - GET only; http and https only, also for redirects (at most 16), so a
//   server can never point a download at a local file or another protocol.
//   A URL without a scheme is refused, not taken for an http one.
// - Nothing is cached locally, so every request reaches the server.
// - Only a 2xx answer counts: an error status, a redirect without a target or
//   a transport failure answers "no data".
// - The time-out is an idle time-out, as the host platform's URL loading has
//   it: the transfer fails once `timeoutInterval` seconds pass without any
//   progress (connecting, the answer's head or body bytes), so a long download
//   that keeps moving is never cut off.
// - TLS peers are verified against the system's trust store. For a loopback
//   address only (127.0.0.0/8, ::1), the environment variable
//   VANTEL_LOOPBACK_CA_FILE may name a PEM file of certificates to verify
//   against instead; tests use it to reach a server with a certificate made
//   on the spot. No other host is affected by it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/QVCurl.h"

namespace QVHTTP {

// Environment variable naming the extra trust anchors for loopback hosts.
inline constexpr const char* kLoopbackCAFileVariable = QVCurl::kLoopbackCAFileVariable;

// Called on the calling thread as body bytes arrive: the bytes of this call,
// all bytes so far, and the length the server announced (-1 when unknown).
// An exception it throws ends the transfer and reaches the caller of the
// download once the file is removed.
using ProgressHandler = std::function<void(int64_t bytesRead, int64_t totalBytesRead, int64_t totalBytesExpected)>;

// Whether `url` is an absolute URL with a scheme that a request can be made
// from (no blanks or other characters a URL cannot hold).
bool isWellFormedURL(std::string_view url);

// The body of `url`, or nullopt (see the rules above).
std::optional<std::string> dataWithURL(std::string_view url, double timeoutInterval);

// Streams the body of `url` into the file `destination` (created or
// truncated), never holding it in memory. True on success; on failure the
// file is removed.
bool downloadToFile(std::string_view url, const std::filesystem::path& destination, double timeoutInterval,
                    const ProgressHandler& progress = {});

}  // namespace QVHTTP
