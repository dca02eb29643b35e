#pragma once
// Blocking HTTP(S) requests: downloads for the update check and the prebuilt
// index, and HEAD requests for header fields.
//
// Rules every transfer here follows:
// - GET, or HEAD for the header fields; http and https only, also for
//   redirects (at most 16), so a server can never point a request at a
//   local file or another protocol.
//   A URL without a scheme is refused, not taken for an http one.
// - Nothing is cached locally, so every request reaches the server.
// - Only a 2xx answer counts: an error status, a redirect without a target or
//   a transport failure answers "no data". A HEAD request answers the final
//   status, whatever it is.
// - The time-out is an idle time-out, as the host platform's URL loading has
//   it: the transfer fails once `timeoutInterval` seconds pass without any
//   progress (connecting, the answer's head or body bytes), so a long download
//   that keeps moving is never cut off.
// - TLS peers are verified against the system's trust store. For a loopback
//   address only (127.0.0.0/8, ::1), the environment variable
//   VANTEL_LOOPBACK_CA_FILE may name a PEM file of certificates to verify
//   against instead, in test builds only; tests use it to reach a server
//   with a certificate made on the spot. No other host is affected by it.
// - Without libcurl on the system every request answers as when the network
//   cannot be reached, and no URL counts as well-formed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QVHTTP {

// Environment variable naming the extra trust anchors for loopback hosts
// (read by test builds only).
inline constexpr const char* kLoopbackCAFileVariable = "VANTEL_LOOPBACK_CA_FILE";

// Called on the calling thread as body bytes arrive: the bytes of this call,
// all bytes so far, and the length the server announced (-1 when unknown).
// An exception it throws ends the transfer and reaches the caller of the
// download once the file is removed.
using ProgressHandler = std::function<void(int64_t bytesRead, int64_t totalBytesRead, int64_t totalBytesExpected)>;

// Whether requests can be made at all: false when libcurl cannot be loaded.
bool isAvailable();

// Whether `url` is an absolute URL with a scheme that a request can be made
// from (no blanks or other characters a URL cannot hold).
bool isWellFormedURL(std::string_view url);

// The body of `url`, or nullopt (see the rules above).
std::optional<std::string> dataWithURL(std::string_view url, double timeoutInterval);

// The header fields of an answer. Names are in the form the platform's URL
// loading gives them, each "-"-separated word capitalised and the rest
// lower-cased ("Content-Type", "Etag"); a field sent more than once holds its
// values joined with ", ". Look-ups ignore case.
class HeaderFields {
 public:
  // Adds one field as the server sent it.
  void add(std::string_view name, std::string_view value);
  std::optional<std::string> value(std::string_view name) const;
  // In the order of their first appearance.
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct HeadAnswer {
  long status = 0;
  HeaderFields fields;
};

// One HEAD request to `url`, redirects followed: the status and header fields
// of the final answer; nullopt when none came (no connection, time-out, a
// refused redirect, too many redirects).
std::optional<HeadAnswer> headWithURL(std::string_view url, double timeoutInterval);

// Streams the body of `url` into the file `destination` (created or
// truncated), never holding it in memory. True on success; on failure the
// file is removed.
bool downloadToFile(std::string_view url, const std::filesystem::path& destination, double timeoutInterval,
                    const ProgressHandler& progress = {});

}  // namespace QVHTTP
