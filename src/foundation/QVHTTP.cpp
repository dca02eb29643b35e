#include "foundation/QVHTTP.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/QVCurl.h"
#include "foundation/QVData.h"
#include "foundation/QVScratch.h"

namespace QVHTTP {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 16;

std::chrono::milliseconds idleLimit(double seconds) {
  // The platform's default for a request without a sensible time-out.
  if (!std::isfinite(seconds) || seconds <= 0) seconds = 60;
  constexpr double longest = 7.0 * 24 * 3600;
  return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(std::min(seconds, longest) * 1000)));
}

// One request across its redirects: where the body goes and how far it got.
struct Transfer {
  bool head = false;  // a HEAD request: no body, any status answers
  HeaderFields fields;  // of the current hop's answer, for a HEAD request
  std::function<bool(std::string_view)> sink;  // false aborts the transfer
  const ProgressHandler* progress = nullptr;
  std::chrono::milliseconds idle{};

  const QVCurl::Library* library = nullptr;  // loaded before the first hop
  // Per hop.
  CURL* curl = nullptr;
  bool bodyDecided = false;
  bool deliversBody = false;  // a 2xx answer; other bodies are dropped
  int64_t expected = -1;
  // Across hops.
  int64_t totalRead = 0;
  Clock::time_point lastActivity;
  curl_off_t lastCount = -1;
  // What the sink or the progress handler threw: it may not cross libcurl's
  // C frames, so the transfer is aborted and the caller rethrows it once it
  // has cleaned up.
  std::exception_ptr failure;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t bytes = size * count;
  transfer->lastActivity = Clock::now();
  if (!transfer->bodyDecided) {
    transfer->bodyDecided = true;
    long status = 0;
    transfer->library->easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    transfer->deliversBody = status >= 200 && status < 300;
    curl_off_t length = -1;
    if (transfer->library->easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      transfer->expected = length;
    }
  }
  if (!transfer->deliversBody) return bytes;
  try {
    if (!transfer->sink(std::string_view(data, bytes))) return CURL_WRITEFUNC_ERROR;
    transfer->totalRead += static_cast<int64_t>(bytes);
    if (transfer->progress && *transfer->progress) {
      (*transfer->progress)(static_cast<int64_t>(bytes), transfer->totalRead, transfer->expected);
    }
  } catch (...) {
    transfer->failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Called once per header line, the status line and the empty closing line
// included, for every answer of a hop (an interim "100 Continue" too).
size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  transfer->lastActivity = Clock::now();
  const size_t bytes = size * count;
  if (!transfer->head) return bytes;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer->fields = HeaderFields();
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    transfer->fields.add(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  return bytes;
}

// Called about once a second even when nothing moves; ends a stalled transfer,
// and one the host stopped the run during (a stop point, QVScratch: the run
// stops once the transfer is over, not after the idle limit).
int onTick(void* context, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t /*ultotal*/, curl_off_t ulnow) {
  if (QVScratch::stopSignal() != 0) return 1;
  auto* transfer = static_cast<Transfer*>(context);
  const curl_off_t count = dlnow + ulnow;
  if (count != transfer->lastCount) {
    transfer->lastCount = count;
    transfer->lastActivity = Clock::now();
  }
  return Clock::now() - transfer->lastActivity > transfer->idle ? 1 : 0;
}

QVCurl::Easy requestFor(const std::string& url, Transfer& transfer) {
  const QVCurl::Library& lib = *transfer.library;
  QVCurl::Easy handle(lib.easy_init());
  if (!handle) return handle;
  CURL* curl = handle.get();
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (transfer.head) {
    lib.easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    lib.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  }
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by hand, so that each hop gets its own trust decision.
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer.idle.count()));
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  QVCurl::trustLoopbackCertificates(lib, curl, url);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTick);
  lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  return handle;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs the transfer to its end, following redirects: the status of the final
// answer (for a GET, an error status already fails the transfer); nullopt
// when no final answer came.
std::optional<long> perform(std::string url, Transfer& transfer) {
  // libcurl would take a URL without a scheme for a plain http one.
  if (!isWellFormedURL(url)) return std::nullopt;
  transfer.library = QVCurl::library();
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    QVCurl::Easy handle = requestFor(url, transfer);
    if (!handle) return std::nullopt;
    transfer.curl = handle.get();
    transfer.bodyDecided = false;
    transfer.deliversBody = false;
    transfer.expected = -1;
    transfer.lastCount = -1;
    transfer.lastActivity = Clock::now();
    transfer.fields = HeaderFields();
    const CURLcode performed = transfer.library->easy_perform(handle.get());
    QVScratch::stopIfSignalled();
    if (performed != CURLE_OK) return std::nullopt;
    long status = 0;
    transfer.library->easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    char* target = nullptr;
    if (!isRedirect(status) ||
        transfer.library->easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) {
      return status;
    }
    url = target;
  }
  return std::nullopt;
}

bool isSuccess(std::optional<long> status) { return status && *status >= 200 && *status < 300; }

// "content-TYPE" as "Content-Type".
std::string canonicalFieldName(std::string_view name) {
  std::string out(name);
  bool wordStart = true;
  for (char& c : out) {
    if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (!wordStart && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    wordStart = c == '-';
  }
  return out;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 0x20);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void HeaderFields::add(std::string_view name, std::string_view value) {
  for (auto& [existing, values] : fields_) {
    if (equalIgnoringASCIICase(existing, name)) {
      values += ", ";
      values += value;
      return;
    }
  }
  fields_.emplace_back(canonicalFieldName(name), std::string(value));
}

std::optional<std::string> HeaderFields::value(std::string_view name) const {
  for (const auto& [existing, values] : fields_) {
    if (equalIgnoringASCIICase(existing, name)) return values;
  }
  return std::nullopt;
}

std::optional<HeadAnswer> headWithURL(std::string_view url, double timeoutInterval) {
  Transfer transfer;
  transfer.head = true;
  transfer.idle = idleLimit(timeoutInterval);
  transfer.sink = [](std::string_view) { return true; };
  const std::optional<long> status = perform(std::string(url), transfer);
  if (!status) return std::nullopt;
  return HeadAnswer{*status, std::move(transfer.fields)};
}

bool isWellFormedURL(std::string_view url) {
  const QVCurl::Library* curl = QVCurl::library();
  if (!curl) return false;
  QVCurl::Url parsed(curl->url());
  const std::string text(url);
  return parsed && curl->url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

bool isAvailable() { return QVCurl::library() != nullptr; }

std::optional<std::string> dataWithURL(std::string_view url, double timeoutInterval) {
  std::string body;
  Transfer transfer;
  transfer.idle = idleLimit(timeoutInterval);
  transfer.sink = [&body](std::string_view bytes) {
    body.append(bytes);
    return true;
  };
  const bool ok = isSuccess(perform(std::string(url), transfer));
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (!ok) return std::nullopt;
  return body;
}

bool downloadToFile(std::string_view url, const std::filesystem::path& destination, double timeoutInterval,
                    const ProgressHandler& progress) {
  int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  Transfer transfer;
  transfer.idle = idleLimit(timeoutInterval);
  transfer.progress = &progress;
  transfer.sink = [fd](std::string_view bytes) { return QVData::writeAll(fd, bytes); };
  bool ok = isSuccess(perform(std::string(url), transfer));
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
  }
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  return ok;
}

}  // namespace QVHTTP
