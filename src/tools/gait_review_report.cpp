/*
 * Turns the review state into JSON: snapshot() records one played segment's measurements,
 * document() wraps every snapshot gathered so far with the conditions at the end of the run, and
 * write() saves that document as pretty-printed JSON into a folder.
 */
#include "tools/gait_review_report.h"

#include "core/json_coding.h"
#include "tools/review_state.h"

#include <QDir>
#include <QFile>

namespace pebbo::GaitReviewReport {

QJsonObject snapshot(const ReviewState &state, bool active, bool visible)
{
    // Pet ids follow the order the state holds its pets, so the candidate alone gives one id and
    // the accepted pair gives two.
    QJsonArray pets;
    for (const auto &pet : state.pets)
        pets.append(pet->id);
    QJsonArray phases;
    for (const qint64 phase : state.coverage)
        phases.append(phase);
    QJsonObject o;
    o.insert(QStringLiteral("pets"), pets);
    o.insert(QStringLiteral("action"), state.action);
    o.insert(QStringLiteral("size"), state.size);
    o.insert(QStringLiteral("direction"), state.direction);
    o.insert(QStringLiteral("seconds"), state.time);
    o.insert(QStringLiteral("cycles"), state.cycles());
    o.insert(QStringLiteral("uniqueDrawnPhases"), phases);
    o.insert(QStringLiteral("sampleCount"), state.samples.size());
    // Frame-change, draw-cost and tick figures all come from ReviewState's percentile95 and
    // largest helpers over the samples the state has recorded for this segment.
    o.insert(QStringLiteral("p95FrameChangeSeconds"), ReviewState::percentile95(state.samples));
    o.insert(QStringLiteral("maxFrameChangeSeconds"), ReviewState::largest(state.samples));
    o.insert(QStringLiteral("skippedPhases"), state.skipped);
    o.insert(QStringLiteral("maxDrawCostSeconds"), ReviewState::largest(state.drawCosts));
    o.insert(QStringLiteral("maxTickIntervalSeconds"), ReviewState::largest(state.tickIntervals));
    o.insert(QStringLiteral("active"), active);
    o.insert(QStringLiteral("visible"), visible);
    // Always false: a snapshot holds timing only and never approves how the gait looks.
    o.insert(QStringLiteral("naturalnessApproved"), false);
    return o;
}

QJsonObject document(const QJsonArray &reports, const Ending &ending)
{
    QJsonObject o;
    o.insert(QStringLiteral("reports"), reports);
    o.insert(QStringLiteral("scope"), scope);
    o.insert(QStringLiteral("auditStartedForeground"), ending.auditStartedForeground);
    o.insert(QStringLiteral("displayActiveAtEnd"), ending.displayActive);
    o.insert(QStringLiteral("appActiveAtEnd"), ending.applicationActive);
    // Both approval flags are false in every document this function builds.
    o.insert(QStringLiteral("ownerApproved"), false);
    o.insert(QStringLiteral("productionChanged"), false);
    o.insert(QStringLiteral("candidate"), candidate);
    // The ending time is converted to UTC before ISO formatting, so the report carries no local
    // offset.
    o.insert(QStringLiteral("completedAt"), ending.completedAt.toUTC().toString(Qt::ISODate));
    return o;
}

bool write(const QJsonObject &document, const QString &folder, const QString &fileName)
{
    // mkpath also succeeds when the folder already exists, so false here means it could not be
    // created.
    if (!QDir().mkpath(folder))
        return false;
    QFile file(QDir(folder).filePath(fileName));
    // Truncate makes a new report replace any earlier file of the same name rather than append to
    // it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = prettyJson(document);
    // A short write counts as failure, though the file may already hold part of the document.
    return file.write(bytes) == bytes.size();
}

} // namespace pebbo::GaitReviewReport
