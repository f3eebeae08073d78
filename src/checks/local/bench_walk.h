#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pebbo {

// The cost bench's instruments, behind "--bench-walk FILE" on an otherwise ordinary launch: both dogs
// keep walking from one side of their ground to the other, and every wake-up of the main thread is
// recorded (when it went back to sleep, in uptime seconds, and the processor time it worked since the
// previous sleep) into FILE as JSON when the program ends. Without the flag nothing is installed and the
// launch is untouched. The nest edition's driver takes the same flag.
void installBenchWalk(const QStringList &arguments);

// The file after "--bench-walk"; none without the flag or its file.
std::optional<QString> benchWalkFile(const QStringList &arguments);

// Records the main thread's wake-ups as described above, from its making until the program ends.
// Both editions' walk drivers own one.
class BenchSpans : public QObject {
public:
    BenchSpans(QString file, QObject *parent);

private:
    // The main thread's processor time: what it worked between two sleeps, without the sleeping.
    static double threadSeconds();
    void aboutToBlock();
    void write();

    struct Span {
        double end = 0;
        double seconds = 0;
    };

    QString m_file;
    double m_threadSeconds = 0;
    std::vector<Span> m_spans;
};

} // namespace pebbo
