#pragma once
// Every outside address the program writes into pages, links and requests,
// in one place. Only the update feed and the package commands ever contact
// one; the others are links a reader may follow.
#include <optional>
#include <string>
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

// The path of the package search service on the maker's site; it relays the
// answers of the public Swift package index.
inline constexpr std::string_view kPackageSearchPath = "/quor/swift_search";
// The package index the search service relays, as "Error: Could not connect
// to <host>." names it.
inline constexpr std::string_view kPackageIndexHost = "swiftpackageindex.com";
// The git host the packages live on: its domain (to recognise repository
// URLs in a query) and its https base (to form them). Repositories are
// fetched in its SSH form "git@<host>:<path>".
inline constexpr std::string_view kGitHostDomain = "github.com";
inline constexpr std::string_view kGitHostRoot = "https://github.com";
// The documentation plug-in of the package manager, as a package dependency.
inline constexpr std::string_view kDocCPluginURL = "https://github.com/apple/swift-docc-plugin";
inline constexpr std::string_view kDocCPluginVersion = "1.1.0";

// Test hook, read by test builds only: VANTEL_LOOPBACK_PACKAGE_HOST may name
// a loopback address written as a number, with an optional port
// ("127.0.0.1:43117", "[::1]:8443"). The package search and the git host then
// both live there, so tests can answer them with a local server. Any other
// value is ignored: no query is ever sent elsewhere because of it.
inline constexpr const char* kLoopbackPackageHostVariable = "VANTEL_LOOPBACK_PACKAGE_HOST";

// The addresses the package commands use, the test hook applied where built in.
struct PackageHosts {
  std::string searchEndpoint;  // https URL of the search service, without a query
  std::string gitHostDomain;
  std::string gitHostRoot;  // https base, without a trailing "/"
};
PackageHosts packageHosts();

// The value of the test hook when it is a loopback address and port alone,
// written as a number (the rule of the loopback test certificates); nullopt
// for anything else.
std::optional<std::string> loopbackPackageHost(const char* value);

}  // namespace QVHosts
