/*
 * Checks the LocalLaunch helpers that read a command line: which result folder it names, which
 * data folder follows, which self-check run it picks and which input modifiers it carries. Each
 * case passes an argument list whose first entry is the program path and compares the result with
 * a fixed expectation.
 */
#include "local/local_launch.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

using LocalLaunch::SelfCheck;

// resultFolder takes the argument after the first check flag and ignores later flags, so "/a" wins
// over "/b"; a flag with nothing after it gives no folder.
TEST(LocalLaunch, ResultFolderFollowsTheFirstFlag)
{
    EXPECT_EQ(LocalLaunch::resultFolder({"pebbo-pet"}), std::nullopt);
    EXPECT_EQ(LocalLaunch::resultFolder({"pebbo-pet", "--smoke-test"}), std::nullopt);
    EXPECT_EQ(LocalLaunch::resultFolder({"pebbo-pet", "--timing-test", "/a", "--bubble-test", "/b"}),
              QStringLiteral("/a"));
    // The program path is never taken for a flag.
    EXPECT_EQ(LocalLaunch::resultFolder({"--smoke-test", "x"}), std::nullopt);
}

// Precedence runs from the result folder (with "isolated-user" appended), to the second argument
// as given, to the third argument with "PebboPet" appended.
TEST(LocalLaunch, DataFolder)
{
    EXPECT_EQ(LocalLaunch::dataFolder(QStringLiteral("/r"), QStringLiteral("/env"),
                                      QStringLiteral("/home/u/.local/share")),
              QStringLiteral("/r/isolated-user"));
    EXPECT_EQ(LocalLaunch::dataFolder(std::nullopt, QStringLiteral("/env"), QStringLiteral("/s")),
              QStringLiteral("/env"));
    EXPECT_EQ(LocalLaunch::dataFolder(std::nullopt, std::nullopt, QStringLiteral("/s")),
              QStringLiteral("/s/PebboPet"));
}

// Where two flags appear, the run expected in each case shown is the second flag's. Some runs,
// such as smoke, need a folder and fall back to none without one; pairLive and family run without
// one.
TEST(LocalLaunch, DispatchOrder)
{
    using R = SelfCheck::Run;
    const struct {
        QStringList arguments;
        bool hasFolder;
        SelfCheck expected;
    } cases[] = {
        {{"p"}, false, {R::none}},
        {{"p", "--smoke-test"}, false, {R::none}},
        {{"p", "--smoke-test", "/r"}, true, {R::smoke}},
        {{"p", "--timing-test", "/a", "--bubble-test", "/b"}, true, {R::bubble}},
        {{"p", "--input-test", "--pair-live-test"}, false, {R::pairLive}},
        {{"p", "--family-run-test", "/r"}, true, {R::liveMotion, PetDisplay::both, true, true}},
        {{"p", "--dusto-live-test", "/r"}, true, {R::liveMotion, PetDisplay::dusto, false, true}},
        {{"p", "--live-motion-test", "/r"}, true, {R::liveMotion, PetDisplay::pebbo, false, true}},
        {{"p", "--motion-test", "--family-test"}, false, {R::family}},
        {{"p", "--wardrobe-test", "/r"}, true, {R::wardrobe}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalLaunch::selfCheck(c.arguments, c.hasFolder), c.expected)
            << c.arguments.join(' ').toStdString();
    // The flag count is pinned, so adding or removing a check flag must update this number.
    EXPECT_EQ(LocalLaunch::checkFlags().size(), 13);
}

// The three fields are, in order, stress-editor, probe-no-save and probe-no-timer; each is set by
// its flag anywhere after the program path.
TEST(LocalLaunch, InputModifiersCountWhereverTheyStand)
{
    using M = LocalLaunch::InputModifiers;
    const struct {
        QStringList arguments;
        M expected;
    } cases[] = {
        {{"p", "--input-test", "/r"}, {}},
        {{"p", "--probe-no-save", "--input-test", "/r"}, {false, true, false}},
        {{"p", "--input-test", "/r", "--stress-editor", "--probe-no-timer"}, {true, false, true}},
        // The program path is never a modifier; a modifier standing as the result folder still counts.
        {{"--probe-no-timer", "--input-test", "--probe-no-save"}, {false, true, false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalLaunch::inputModifiers(c.arguments), c.expected)
            << c.arguments.join(' ').toStdString();
}

} // namespace
} // namespace pebbo
