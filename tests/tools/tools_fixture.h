#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace pebbo::testing {

// Runs the event loop until the condition holds; false after `milliseconds` without it.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 10000);
void pump(int milliseconds);

QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &bytes);
// Copies a folder tree, following links.
void copyTree(const QString &from, const QString &to);

// A viewport as the hub page sends it.
QJsonObject viewport(double x, double y, double width, double height);

// Whether a process of that id still exists, a zombie included.
bool processExists(qint64 pid);

// A hub window as preview builds have it: a container of 1120 by 800 points with the hub view filling it.
struct FakeHub {
    FakeHub();
    QWidget container;
    QWidget *view = nullptr;
};

} // namespace pebbo::testing
