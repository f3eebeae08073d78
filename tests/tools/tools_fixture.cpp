/*
 * Test helpers for waiting on the event loop, file I/O, copying folder trees, building viewport
 * JSON, checking whether a process is alive, and setting up a fake hub window. waitUntil drives
 * the waiting: pump and the FakeHub constructor both build on it. copyTree reads each file and
 * hands it to writeAll, which creates any missing parent folders.
 */
#include "tools_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QVBoxLayout>

#include <stdexcept>

namespace pebbo::testing {

bool waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so one that already holds returns true without
    // processing events.
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep stops the loop from spinning when no events are pending.
        QThread::msleep(2);
    }
    return true;
}

void pump(int milliseconds)
{
    // The condition never holds, so this always runs the full time.
    waitUntil([] { return false; }, milliseconds);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, the same result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test file");
}

void copyTree(const QString &from, const QString &to)
{
    // For example, from/a/b.txt becomes to/a/b.txt.
    const QDir source(QFileInfo(from).canonicalFilePath());
    QDirIterator it(source.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories
                                                                          | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = it.next();
        writeAll(QDir(to).filePath(source.relativeFilePath(path)), readAll(path));
    }
}

QJsonObject viewport(double x, double y, double width, double height)
{
    return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height}};
}

bool processExists(qint64 pid)
{
    // A zombie keeps its /proc entry, so it still counts.
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

FakeHub::FakeHub()
{
    container.resize(1120, 800);
    auto *layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    view = new QWidget;
    layout->addWidget(view);
    container.show();
    // The result is ignored, so the test goes on after two seconds even if the layout never
    // widened the view.
    waitUntil([&] { return view->width() == 1120; }, 2000);
}

} // namespace pebbo::testing
