#include "platform/web_engine_sandbox.h"

#include <gtest/gtest.h>

using namespace pebbo;

TEST(WebEngineSandbox, AsRootTheEngineStartsOnlyWithItsSandboxOff)
{
    using Setting = WebEngineSandbox::Setting;
    const QString none;
    const QStringList program{QStringLiteral("pebbo-pet")};
    struct Case {
        const char *name;
        Setting setting;
        bool refused;
    };
    const QList<Case> cases{
        {"an ordinary user", {false, std::nullopt, std::nullopt, program}, false},
        {"root", {true, std::nullopt, std::nullopt, program}, true},
        {"root with the variable set", {true, QStringLiteral("1"), std::nullopt, program}, false},
        // The engine asks only whether the variable is there.
        {"root with the variable empty", {true, none, std::nullopt, program}, false},
        {"root with the flag", {true, std::nullopt, QStringLiteral("--disable-gpu --no-sandbox"), program}, false},
        {"root with the flag quoted", {true, std::nullopt, QStringLiteral("\"--no-sandbox\""), program}, false},
        {"root with the flag given a value", {true, std::nullopt, QStringLiteral("--no-sandbox=1"), program}, false},
        {"root with other flags", {true, std::nullopt, QStringLiteral("--disable-gpu --no-sandboxes"), program}, true},
        {"root with the flag inside another", {true, std::nullopt, QStringLiteral("--x=\"a --no-sandbox\""), program},
         true},
        {"root with the flag after the engine's marker",
         {true, std::nullopt, std::nullopt, program + QStringList{QStringLiteral("--webEngineArgs"), QStringLiteral("--no-sandbox")}},
         false},
        {"root with the flag among the program's own arguments",
         {true, std::nullopt, std::nullopt, program + QStringList{QStringLiteral("--no-sandbox")}}, true},
        // The variable's flags replace the arguments after the marker.
        {"root with the marker's flag but other flags in the variable",
         {true, std::nullopt, QStringLiteral("--disable-gpu"),
          program + QStringList{QStringLiteral("--webEngineArgs"), QStringLiteral("--no-sandbox")}},
         true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebEngineSandbox::refusesToStart(c.setting), c.refused) << c.name;
}

TEST(WebEngineSandbox, TheRefusalSaysHowToRun)
{
    const QString line = WebEngineSandbox::refusal();
    EXPECT_TRUE(line.contains(QStringLiteral("root")));
    EXPECT_TRUE(line.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
}
