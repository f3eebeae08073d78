// What the service sends passes the nest edition's own checks of signed packs.
#include "core/nest_manifest.h"
#include "dev_test_service.h"

#include <gtest/gtest.h>

using namespace pebbo;

// For each of two packs, the test adds a pet and fetches its manifest with the owner's token. It
// then verifies the manifest with the key the service's pack store publishes, the pet id and 1.
TEST(DevServiceForTheClient, ManifestsVerifyWithThePublishedKeyAndEveryFileMatchesItsRecord)
{
    DevTestService service;
    const QString owner = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString token = service.world->issueToken(owner);
    for (const char *pack : {"pebbo", "zell"}) {
        const QString pet = service.world->addPet(owner, QLatin1String(pack));
        const httplib::Result reply = service.get("/api/nest/pets/" + pet.toStdString() + "/manifest", token);
        ASSERT_EQ(reply->status, 200);
        const NestManifest manifest = NestManifest::verify(QByteArray::fromStdString(reply->body),
                                                           service.packs.publicKey(), pet, 1);
        EXPECT_TRUE(manifest.valid()) << pack;
        EXPECT_EQ(manifest.petId, pet);
        // Every file of every outfit is fetched with the same token and checked against its
        // manifest record; the check must not throw.
        for (const NestClothes &outfit : manifest.outfits) {
            for (const NestAsset &asset : outfit.files()) {
                const httplib::Result file = service.get(asset.path.toStdString(), token);
                ASSERT_EQ(file->status, 200);
                EXPECT_NO_THROW(asset.check(QByteArray::fromStdString(file->body))) << pack;
            }
        }
        // A key other than the one the service published is refused.
        DevPackStore stranger;
        EXPECT_THROW(NestManifest::verify(QByteArray::fromStdString(reply->body), stranger.publicKey(), pet, 1),
                     NestResourceError);
    }
}
