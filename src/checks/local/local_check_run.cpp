/*
 * Keeps a self-check run's state: an optional result folder, the delegate whose store and pets it
 * drives, and the ordered PASS/FAIL and information lines. A run adds lines with check() and
 * info(), writes PNG captures, a text record and JSON records into the folder, then passes
 * passed() to end(). Every method that builds a path reads the folder unchecked, so callers test
 * active() first. setContentSize, contentView and layOut are static helpers for sizing and laying
 * out the companion window before a capture.
 */
#include "checks/local/local_check_run.h"

#include "core/local_state.h"
#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "platform/capture.h"
#include "store/pet_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QLayout>
#include <QMainWindow>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pebbo {

// The folder comes from the delegate's smokeDirectory(); an empty optional leaves the run
// inactive.
LocalCheckRun::LocalCheckRun(AppDelegate &delegate)
    : LocalCheckRun(delegate, delegate.smokeDirectory())
{
}

LocalCheckRun::LocalCheckRun(AppDelegate &delegate, std::optional<QString> folder)
    : m_delegate(delegate)
    , m_folder(std::move(folder))
{
}

QString LocalCheckRun::path(const QString &name) const
{
    // A name resolves inside the folder, so "walk-left.png" becomes "<folder>/walk-left.png".
    return QDir(*m_folder).filePath(name);
}

void LocalCheckRun::createFolder() const
{
    QDir().mkpath(*m_folder);
}

void LocalCheckRun::takeOverTimers(bool firstPet, bool secondPet) const
{
    // The store's timer always stops; each pet's frame timer stops only when its flag is set.
    m_delegate.store()->stopTimer();
    if (firstPet)
        m_delegate.pet()->stopTimer();
    if (secondPet)
        m_delegate.dustoPet()->stopTimer();
}

void LocalCheckRun::resetState() const
{
    m_delegate.store()->setState(LocalState());
}

void LocalCheckRun::check(const QString &name, bool passed)
{
    m_lines.append((passed ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name);
}

void LocalCheckRun::info(const QString &line)
{
    m_lines.append(line);
}

bool LocalCheckRun::passed() const
{
    // Any line beginning with "FAIL" fails the run, including an info line worded that way; a run
    // with no lines counts as passed.
    for (const QString &line : m_lines)
        if (line.startsWith(QLatin1String("FAIL")))
            return false;
    return true;
}

QWidget *LocalCheckRun::contentView(QMainWindow *window)
{
    // Without a central widget the window itself stands in as the content view.
    if (QWidget *content = window->centralWidget())
        return content;
    return window;
}

void LocalCheckRun::setContentSize(QMainWindow *window, QSize size)
{
    // The same height the window's layout gives its menu bar at this width. A menu bar put in while the
    // window is shown is hidden only until its pending show, so only an explicit hide leaves it out.
    int menuHeight = 0;
    const QWidget *menu = window->menuWidget();
    const bool hidden = menu && menu->isHidden() && menu->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // A menu bar that is its own top-level window adds no height.
    if (menu && !hidden && !menu->isWindow()) {
        // heightForWidth returns a negative value when the bar has no height-for-width, so the
        // size hint is used instead; either result is then kept within the bar's minimum and
        // maximum. For example, a 480×320 content size with a 24-point bar resizes the window to
        // 480×344.
        menuHeight = menu->heightForWidth(std::max(size.width(), menu->minimumWidth()));
        if (menuHeight < 0)
            menuHeight = menu->sizeHint().height();
        menuHeight = std::clamp(menuHeight, menu->minimumHeight(), menu->maximumHeight());
    }
    window->resize(size.width(), size.height() + menuHeight);
}

void LocalCheckRun::layOut(QMainWindow *window)
{
    // Activating the layout applies the geometry now instead of at the next event-loop pass; a
    // window without a layout is left as it is.
    if (window->layout())
        window->layout()->activate();
}

bool LocalCheckRun::capture(QWidget *widget, const QString &name) const
{
    return writePng(Capture::render(widget), name);
}

bool LocalCheckRun::writePng(const QImage &image, const QString &name) const
{
    return Capture::writePng(image, path(name));
}

void LocalCheckRun::writeText(const QString &name) const
{
    QString text;
    for (const QString &line : m_lines)
        text += line + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(path(name));
    // QSaveFile replaces the file only on commit, so a failed open or a short write leaves any
    // earlier file unchanged; standard output gets the text either way.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

bool LocalCheckRun::writeJson(const QJsonObject &record, const QString &name) const
{
    // QJsonObject keeps its keys sorted.
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Indented);
    QFile file(path(name));
    // Returns false when the file cannot be opened or fewer bytes are written than produced.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void LocalCheckRun::end(bool passed)
{
    // Both streams are flushed first because std::_Exit skips stdio flushing and exit handlers;
    // quit() instead returns through the event loop.
    std::fflush(stdout);
    std::fflush(stderr);
    if (!passed)
        std::_Exit(1);
    QCoreApplication::quit();
}

} // namespace pebbo
