#pragma once

#include "core/check_number.h"

#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QMainWindow;
class QWidget;

namespace pebbo {

class AppDelegate;

// The frame every local self-check run follows: the result folder, taking the live timers over, the
// check list, captures and result files, and how the process ends.
class LocalCheckRun {
public:
    // Nothing to run without a result folder: `active()` is false then.
    explicit LocalCheckRun(AppDelegate &delegate);
    LocalCheckRun(AppDelegate &delegate, std::optional<QString> folder);

    bool active() const { return m_folder.has_value(); }
    const QString &folder() const { return *m_folder; }
    QString path(const QString &name) const;
    AppDelegate &delegate() const { return m_delegate; }

    // Creates the result folder with its parents; a failure only shows as missing files later.
    void createFolder() const;
    // Stops the store's step timer and the frame timers of the pets named; the run steps them itself.
    void takeOverTimers(bool firstPet, bool secondPet) const;
    // An empty state, then the run writes its own records.
    void resetState() const;

    // Text runs: "PASS <name>" or "FAIL <name>"; any other line is information.
    void check(const QString &name, bool passed);
    void info(const QString &line);
    const QStringList &lines() const { return m_lines; }
    bool passed() const;

    // The companion window's content view: the page area, without the window's own menu bar (which
    // desktops with a global menu bar show apart from the window).
    static QWidget *contentView(QMainWindow *window);
    // Gives the content view this size; the window grows by its menu bar.
    static void setContentSize(QMainWindow *window, QSize size);
    // Lays the window out now, so that a capture shows its current page and size.
    static void layOut(QMainWindow *window);

    // Renders a widget as it is now (laid out by the caller) into the result folder.
    bool capture(QWidget *widget, const QString &name) const;
    bool writePng(const QImage &image, const QString &name) const;
    // All lines, each ending with a line feed, to the file and then to standard output.
    void writeText(const QString &name) const;
    // Pretty-printed with sorted keys.
    bool writeJson(const QJsonObject &record, const QString &name) const;

    // A failed run ends at once with status 1; a passed one terminates the application normally.
    static void end(bool passed);

private:
    AppDelegate &m_delegate;
    std::optional<QString> m_folder;
    QStringList m_lines;
};

} // namespace pebbo
