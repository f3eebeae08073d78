/*
 * Tests the open-file panel through a scripted answer: ScopedScript swaps the real panel for a
 * function that records each request and returns newline-separated paths, or nothing.
 */
#include "platform/file_panels.h"

#include <gtest/gtest.h>

using pebbo::FilePanels;

TEST(FilePanels, AnOpenPanelForSeveralFilesSaysSoAndReturnsEveryChoice)
{
    std::optional<FilePanels::Request> asked;
    FilePanels::ScopedScript answer([&](const FilePanels::Request &request) {
        asked = request;
        return std::optional<QString>(QStringLiteral("/tmp/a.png\n/tmp/b.png"));
    });
    // The script answers with two paths joined by a newline, and they come back as two list
    // entries.
    EXPECT_EQ(FilePanels::chooseOpenFiles(true), (QStringList{QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.png")}));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->kind, FilePanels::Kind::Open);
    EXPECT_TRUE(asked->multiple);
    // A single-file panel takes one choice only.
    EXPECT_EQ(FilePanels::chooseOpenFiles(false), QStringList{QStringLiteral("/tmp/a.png")});
    EXPECT_FALSE(asked->multiple);
}

TEST(FilePanels, ACancelledOpenPanelChoosesNothing)
{
    // cancelAll answers every request with nothing, so no list comes back at all, not even an
    // empty one.
    FilePanels::ScopedScript cancel(FilePanels::cancelAll());
    EXPECT_FALSE(FilePanels::chooseOpenFiles(true).has_value());
}
