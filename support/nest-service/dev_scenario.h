#pragma once

#include "core/test_fixture_marker.h"
#include "dev_nest_world.h"
#include "dev_pack_store.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace pebbo {

// One file a scenario asks the service to write into its --out folder.
struct DevFixtureFile {
    QString relativePath;
    QJsonObject content;
};

// The accounts, pets, friendships and letters a check run starts from, and the fixture files that hand
// their tokens to the run. Tokens appear nowhere but in these files.
class DevScenario
{
public:
    // The Boolean key that marks every fixture file as a test fixture.
    static constexpr const char *markerKey = testFixtureMarkerKey;

    static QStringList names();

    // Fills the world for the scenario; false with `error` for an unknown name or when no pack fits.
    bool build(const QString &name, DevNestWorld &world, const DevPackStore &packs, QString *error);

    // Whether the visit scenario's second pet comes with the letters of an earlier visit (the default).
    void setEarlierLetters(bool earlier) { m_earlierLetters = earlier; }

    // Service options the scenario needs.
    bool downloadCases() const { return m_downloadCases; }
    double filePaceSeconds() const { return m_filePaceSeconds; }

    // The fixture files, once the service's origin is known.
    QList<DevFixtureFile> files(const QString &origin) const;

private:
    struct Account {
        QString id;
        QString token;
    };
    Account account(DevNestWorld &world, const QString &nickname, const QString &role, const QString &username);
    QString pet(DevNestWorld &world, const DevPackStore &packs, const QString &owner, const QStringList &preferred,
                const QStringList &outfits, QString *error);
    void buildControl(DevNestWorld &world, const DevPackStore &packs, QString *error);
    void buildIntegration(DevNestWorld &world, const DevPackStore &packs, QString *error);
    void buildLoading(DevNestWorld &world, const DevPackStore &packs, QString *error);
    void buildVisit(DevNestWorld &world, const DevPackStore &packs, QString *error);
    void buildGait(DevNestWorld &world, const DevPackStore &packs, QString *error);

    QString m_name;
    bool m_earlierLetters = true;
    bool m_downloadCases = false;
    double m_filePaceSeconds = 0;
    QJsonObject m_fixture;
    QString m_previewToken;       // the account a person trying the nest edition starts signed in as
    QStringList m_previewPets;
    QList<QJsonObject> m_accounts; // for people signing in on the hub page
};

} // namespace pebbo
