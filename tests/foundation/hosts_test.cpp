/*
 * Checks QVHosts::loopbackPackageHost, which takes a test-hook value only when it is a loopback
 * address literal with an optional port and nothing else. It also checks packageHosts, which moves
 * the search endpoint and the git host to an accepted value together, or else keeps the built-in
 * defaults.
 */
#include "foundation/QVHosts.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

// Accepted values come back unchanged. Host names, non-loopback or shorthand addresses, paths,
// queries, fragments, user info, schemes, non-numeric ports and trailing spaces are refused, and a
// null value gives nullopt.
TEST(PackageHosts, TheTestHookTakesOnlyALoopbackAddressAndPort) {
  const struct {
    const char* value;
    bool taken;
  } cases[] = {
      {"127.0.0.1:43117", true},
      {"127.0.0.1", true},
      {"127.8.9.10:1", true},
      {"[::1]:8443", true},
      {"", false},
      {"localhost:43117", false},           // a name could resolve anywhere
      {"128.0.0.1:43117", false},
      {"10.0.0.1:43117", false},
      {"127.1:43117", false},               // another spelling of 127.0.0.1
      {"127.0.0.1:43117/path", false},
      {"127.0.0.1:43117?q", false},
      {"127.0.0.1:43117#f", false},
      {"user@127.0.0.1:43117", false},
      {"127.0.0.1@example.com", false},
      {"https://127.0.0.1:43117", false},
      {"127.0.0.1:notaport", false},
      {"127.0.0.1:43117 ", false},
      {"[::2]:80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<std::string> host = QVHosts::loopbackPackageHost(c.value);
    EXPECT_EQ(host.has_value(), c.taken);
    if (host) {
      EXPECT_EQ(*host, c.value);
    }
  }
  EXPECT_EQ(QVHosts::loopbackPackageHost(nullptr), std::nullopt);
}

TEST(PackageHosts, TheHookMovesSearchAndGitHostTogether) {
  // The test edits the process environment, so it unsets the variable at both start and end to
  // stay independent of test order.
  unsetenv(QVHosts::kLoopbackPackageHostVariable);
  QVHosts::PackageHosts hosts = QVHosts::packageHosts();
  EXPECT_EQ(hosts.searchEndpoint, "https://vantel.invalid/quor/swift_search");
  EXPECT_EQ(hosts.gitHostDomain, QVHosts::kGitHostDomain);
  EXPECT_EQ(hosts.gitHostRoot, QVHosts::kGitHostRoot);

  setenv(QVHosts::kLoopbackPackageHostVariable, "127.0.0.1:43117", 1);
  hosts = QVHosts::packageHosts();
  EXPECT_EQ(hosts.searchEndpoint, "https://127.0.0.1:43117/quor/swift_search");
  EXPECT_EQ(hosts.gitHostDomain, "127.0.0.1:43117");
  EXPECT_EQ(hosts.gitHostRoot, "https://127.0.0.1:43117");

  // A value that fails the loopback check leaves the default endpoint in place instead of being
  // used.
  setenv(QVHosts::kLoopbackPackageHostVariable, "example.com", 1);
  EXPECT_EQ(QVHosts::packageHosts().searchEndpoint, "https://vantel.invalid/quor/swift_search");
  unsetenv(QVHosts::kLoopbackPackageHostVariable);
}
