/*
 * Tests the bundle reader on a temporary directory laid out like a bundle, with Info.json at the
 * root and files under Resources. The first test checks the identifier, the flags, and resource
 * lookup with and without a separate extension; the second checks that a missing or malformed
 * Info.json gives empty info.
 */
#include "platform/bundle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using pebbo::Bundle;

TEST(Bundle, ReadsInfoAndFindsResourcesInsideTheBundleOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile info(dir.filePath(QStringLiteral("Info.json")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // PebboSocialEnabled is the string "true", not a JSON boolean, so isTrue refusing it shows
    // that only real booleans count.
    info.write(R"({"CFBundleIdentifier":"app.test","PebboLocalPreview":true,"PebboSocialEnabled":"true"})");
    info.close();
    QDir(dir.path()).mkpath(QStringLiteral("Resources/Brand"));
    QFile icon(dir.filePath(QStringLiteral("Resources/Brand/icon.png")));
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
    icon.close();

    const Bundle bundle(dir.path());
    EXPECT_EQ(bundle.identifier(), QStringLiteral("app.test"));
    EXPECT_TRUE(bundle.isTrue(QStringLiteral("PebboLocalPreview")));
    EXPECT_FALSE(bundle.isTrue(QStringLiteral("PebboSocialEnabled")));
    EXPECT_EQ(bundle.resourcePath(QStringLiteral("Brand/icon"), QStringLiteral("png")),
              dir.filePath(QStringLiteral("Resources/Brand/icon.png")));
    EXPECT_TRUE(bundle.resourcePath(QStringLiteral("Brand/missing.png")).isEmpty());
    // A path that climbs out of Resources is refused even though the file exists.
    EXPECT_TRUE(bundle.resourcePath(QStringLiteral("../Info.json")).isEmpty());
}

TEST(Bundle, MissingOrMalformedInfoIsEmpty)
{
    QTemporaryDir dir;
    EXPECT_TRUE(Bundle(dir.path()).info().isEmpty());
    QFile info(dir.filePath(QStringLiteral("Info.json")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // An unterminated array does not parse, and the test expects that to give the same empty info
    // as a missing file.
    info.write("[1, 2");
    info.close();
    EXPECT_TRUE(Bundle(dir.path()).info().isEmpty());
}
