/*
 * Checks that PebboApplication::chooseEdition picks an edition from info keys it reads through a
 * callback, and which keys it reads and in what order.
 */
#include "local/pebbo_application.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

using pebbo::Edition;
using pebbo::PebboApplication;

TEST(PebboApplication, ChoosesTheEditionFromInfoKeys)
{
    struct Case {
        const char *name;
        QJsonObject info;
        Edition expected;
        QStringList keysRead;
    };
    const QString fetch = QStringLiteral("PebboFetchPreview");
    const QString social = QStringLiteral("PebboSocialEnabled");
    // The keysRead column shows the lookup order. A true fetch key settles the choice at once, so
    // "both true" reads only that key. Otherwise both keys are read. Only a JSON boolean true
    // counts: the text "true" and the number 1 both fall through to local.
    const Case cases[] = {
        {"both true", {{fetch, true}, {social, true}}, Edition::fetchPreview, {fetch}},
        {"social only", {{social, true}}, Edition::nest, {fetch, social}},
        {"social true, fetch false", {{fetch, false}, {social, true}}, Edition::nest, {fetch, social}},
        {"true as text",
         {{fetch, QStringLiteral("true")}, {social, QStringLiteral("true")}},
         Edition::local,
         {fetch, social}},
        {"number one", {{social, 1}}, Edition::local, {fetch, social}},
        {"none", {}, Edition::local, {fetch, social}},
    };
    for (const Case &c : cases) {
        QStringList read;
        // The lambda records each key before answering from the case's object, so the test sees
        // every lookup in order. A key the object lacks comes back as an undefined QJsonValue.
        const Edition edition = PebboApplication::chooseEdition([&](const QString &key) {
            read.append(key);
            return c.info.value(key);
        });
        EXPECT_EQ(edition, c.expected) << c.name;
        EXPECT_EQ(read, c.keysRead) << c.name;
    }
}
