#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace pebbo {

class ReviewState;

// What the gait review writes: a snapshot of each played segment's measurements, and the report of all
// snapshots so far. None of it approves how natural a gait looks.
namespace GaitReviewReport {

inline const QString folderName = QStringLiteral("VelkoGaitPreview");
inline const QString reviewFileName = QStringLiteral("review.json");
inline const QString auditFileName = QStringLiteral("audit.json");
inline const QString scope =
    QStringLiteral("Actual preview NSView draw callbacks, not display presented FPS, not production app");
inline const QString candidate = QStringLiteral("2026-10-14/zell-gait1");

// The segment just played, as measured.
QJsonObject snapshot(const ReviewState &state, bool active, bool visible);

struct Ending {
    bool auditStartedForeground = false;
    bool displayActive = false;
    bool applicationActive = false;
    QDateTime completedAt;
};

QJsonObject document(const QJsonArray &reports, const Ending &ending);
// Writes the report whole into the folder (created when missing); false when it could not.
bool write(const QJsonObject &document, const QString &folder, const QString &fileName);

} // namespace GaitReviewReport

} // namespace pebbo
