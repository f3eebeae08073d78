#pragma once

#include "fetch/fetch_check_run.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace pebbo {

class FetchPreviewDelegate;

// The fetch demo's scripted check run ("--fetch-checks" and a result folder; "--fetch-left",
// "--fetch-fling", "--fetch-timing-only"): one whole round on the demo's real objects and clock, driven
// through the same handlers the mouse uses. It writes "native-checks.json", "throw-trace.json" and,
// unless timing only, review images and one capture per stage, prints nothing and always ends the
// application normally.
class FetchPreviewChecks : public FetchCheckRun {
public:
    static constexpr double timeout = 65;
    static inline const QString noRoundError =
        QStringLiteral("No round: the visible frame is smaller than 600 by 400 points");
    // The frame checks a round must reach; one it never reached counts as failed at the end.
    static const QStringList &frameChecks();
    static const QStringList &traceColumns();

    // One row of the ball's flight per frame while chasing, in the order of traceColumns().
    using TraceRow = std::array<double, 7>;

    explicit FetchPreviewChecks(FetchPreviewDelegate &demo);

    void startChecks() override;
    void checkTick(double now, double dt) override;
    void record(const QString &name, bool passed) override;
    void finishChecks(std::optional<QString> error) override;

    const std::map<QString, bool> &checks() const { return m_checks; }
    bool isFinished() const { return m_finished; }

    // The 95th percentile (element (count - 1) * 0.95 of the sorted list) and the maximum, in
    // milliseconds; 0 for an empty list.
    static double percentile95(std::vector<double> seconds);
    static double maximum(const std::vector<double> &seconds);

    // The review images, at one pixel per point.
    QImage contactSheet() const;
    QImage biteComparison() const;

private:
    // A check that stays failed once it failed.
    void recordSticky(const QString &name, bool passed);
    void scriptStart();
    void scriptFling(double t0);
    void scriptDrop(double t0);
    void checkFrame();
    void checkPat();
    void complete();
    void capturePet(const QString &name);
    QJsonObject result(const QString &error) const;
    QString path(const QString &name) const;

    FetchPreviewDelegate &m_demo;
    QString m_folder;
    bool m_left = false;
    bool m_fling = false;
    bool m_timingOnly = false;

    double m_checkStarted = 0;
    std::map<QString, bool> m_checks;
    std::set<QString> m_stages;
    std::vector<double> m_intervals;
    double m_maxAttachmentError = 0;
    std::set<QString> m_captured;
    bool m_didPat = false;
    std::vector<TraceRow> m_throwTrace;
    bool m_finished = false;
};

// Lets the fetch demo start this run; main() calls it once.
void installFetchPreviewChecks();

} // namespace pebbo
