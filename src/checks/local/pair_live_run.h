#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

namespace pebbo {

// What the pair play live run remembers of one outing: each phase the first time it shows, with both
// pets' actions then, and the farthest either panel got from where it started.
class PairLiveLog {
public:
    // True when the phase had not been seen before; only then is a record added.
    bool see(double seconds, const QString &phase, const QString &pebboAction, const QString &dustoAction);
    void travel(double distance);

    const QSet<QString> &seen() const { return m_seen; }
    const QJsonArray &records() const { return m_records; }
    double greatestTravel() const { return m_greatestTravel; }

    // Every phase seen, a panel moved more than 50 points, and the outing is over.
    bool passed(bool pairPlaying) const;
    QJsonObject result(bool passed, bool autoWanderEnabled) const;

private:
    QSet<QString> m_seen;
    QJsonArray m_records;
    double m_greatestTravel = 0;
};

} // namespace pebbo
