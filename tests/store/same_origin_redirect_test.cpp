/*
 * Table test for SameOriginRedirect::allows. A target passes only when its scheme is https, its
 * host matches the origin's ignoring case, and its port matches the port as written; path and
 * query may differ. Cases cover a different scheme, host and port, an explicit against an implied
 * 443, and an empty target.
 */
#include "store/same_origin_redirect.h"

#include <gtest/gtest.h>

using pebbo::SameOriginRedirect;

TEST(SameOriginRedirect, FollowsOnlyHttpsToTheSameHostAndPort)
{
    const struct {
        const char *origin;
        const char *target;
        bool allowed;
    } cases[] = {
        {"https://svc.example:8443/v1/wardrobe", "https://svc.example:8443/v2/wardrobe", true},
        {"https://svc.example:8443/a", "https://SVC.example:8443/b", true},
        {"https://svc.example/a", "https://svc.example/b?x=1", true},
        {"https://svc.example:8443/a", "https://svc.example:9443/a", false},
        {"https://svc.example:8443/a", "https://other.example:8443/a", false},
        {"https://svc.example:8443/a", "http://svc.example:8443/a", false},
        // A missing port equals only a missing port, even where it would mean 443.
        {"https://svc.example/a", "https://svc.example:443/a", false},
        {"https://svc.example:443/a", "https://svc.example/a", false},
        {"https://svc.example/a", "ftp://svc.example/a", false},
        {"https://svc.example/a", "", false},
    };
    for (const auto &c : cases) {
        // Each case builds a fresh rule from its own origin URL.
        const SameOriginRedirect rule{QUrl(QLatin1String(c.origin))};
        EXPECT_EQ(rule.allows(QUrl(QLatin1String(c.target))), c.allowed) << c.origin << " -> " << c.target;
    }
}
