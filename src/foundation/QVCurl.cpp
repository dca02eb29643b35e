#include "foundation/QVCurl.h"

#include <mutex>

namespace QVCurl {

void initialize() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace QVCurl
