#pragma once
// Every outside address the program writes into pages, links and requests,
// in one place. Only the update feed and the package commands ever contact
// one; the others are links a reader may follow.
#include <string_view>

namespace QVHosts {

// The maker's domain: the default update feed, the package search service
// and the sample-code redirect live under it. A reserved name, so nothing is
// contacted unless the host names a mirror.
inline constexpr std::string_view kMakerDomain = "vantel.invalid";
// The maker's site, for the sample-code redirect of classic pages.
inline constexpr std::string_view kMakerSiteRoot = "https://vantel.invalid";

// The platform vendor's developer site: online documentation, its old
// "/redirect/" links, and the host of documentation assets.
inline constexpr std::string_view kVendorDeveloperHost = "developer.apple.com";
// Root of the vendor's site, ending with "/". Page paths begin below it:
// "documentation/uikit/uiview" (the pages' own paths and identifiers) and
// "reference" (the index of the old online documentation).
inline constexpr std::string_view kVendorSiteRoot = "https://developer.apple.com/";
// Root of the online documentation, ending with "/".
inline constexpr std::string_view kVendorDocumentationRoot = "https://developer.apple.com/documentation/";
// Images and sample downloads the store does not carry.
inline constexpr std::string_view kVendorAssetsHost = "docs-assets.developer.apple.com";
inline constexpr std::string_view kVendorAssetsRoot = "https://docs-assets.developer.apple.com/";

}  // namespace QVHosts
