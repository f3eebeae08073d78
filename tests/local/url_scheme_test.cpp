/*
 * Tests how UrlScheme maps pebbopet links to a page and a quiet flag, picks those links out of
 * launch arguments, and carries them in a hand-over message that reads back to the same list.
 */
#include "local/url_scheme.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

TEST(UrlScheme, HostsChooseThePage)
{
    using T = UrlScheme::Target;
    const struct {
        const char *url;
        std::optional<T> expected;
    } cases[] = {
        {"pebbopet://notes", T{"notes"}},
        {"pebbopet://reminders", T{"reminders"}},
        {"pebbopet://updates", T{"settings"}},
        {"pebbopet://quiet", T{"home", true}},
        {"pebbopet://notes/some/path?x=1#f", T{"notes"}},
        {"pebbopet://", T{"home"}},
        {"pebbopet:notes", T{"home"}},
        {"pebbopet://elsewhere", T{"home"}},
        {"pebbopet://Notes", T{"home"}},
        {"https://notes", std::nullopt},
        {"PEBBOPET://notes", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UrlScheme::target(QString::fromUtf8(c.url)), c.expected) << c.url;
    }
}

TEST(UrlScheme, LaunchArgumentsHandOverTheirLinks)
{
    // Only pebbopet links are kept, in their original order; the program path, flags and https
    // links are dropped.
    const QStringList arguments{"/opt/pebbo/bin/pebbo-pet", "pebbopet://notes", "--verbose",
                                "pebbopet://quiet", "https://example.com"};
    const QStringList links = UrlScheme::linksIn(arguments);
    EXPECT_EQ(links, (QStringList{"pebbopet://notes", "pebbopet://quiet"}));
    const QByteArray message = UrlScheme::handOverMessage(links);
    EXPECT_EQ(UrlScheme::linksFromMessage(message), links);
    // A launch without links asks the running copy to reopen.
    EXPECT_TRUE(UrlScheme::handOverMessage({}).isEmpty());
    // An empty message yields no links, matching the empty message made for a launch without
    // links.
    EXPECT_TRUE(UrlScheme::linksFromMessage({}).isEmpty());
    // Lines of another scheme are not taken over.
    EXPECT_TRUE(UrlScheme::linksFromMessage("file:///etc/passwd").isEmpty());
}

} // namespace
} // namespace pebbo
