/*
 * Asks the user for files to open or save through a QFileDialog, or lets a process-wide script
 * answer instead. Each call becomes a Request: with a script set, that script answers it;
 * otherwise runPanel shows the dialog. A script returns one optional text, so chooseOpenFiles
 * reads several paths from it as newline-separated lines.
 */
#include "platform/file_panels.h"

#include <QApplication>
#include <QFileDialog>

namespace pebbo {

namespace {

FilePanels::Script &script()
{
    static FilePanels::Script instance;
    return instance;
}

// Suffixes {"png", "jpg"} give "PNG (*.png *.jpg)"; no suffixes give an empty filter, which leaves
// the dialog unfiltered.
QString nameFilter(const QStringList &suffixes)
{
    if (suffixes.isEmpty())
        return QString();
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix;
    return suffixes.first().toUpper() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

} // namespace

std::optional<QString> FilePanels::chooseSaveFile(const QString &proposedName, const QStringList &suffixes,
                                                  const QString &title)
{
    return run({Kind::Save, title, proposedName, suffixes});
}

std::optional<QString> FilePanels::chooseOpenFile(const QStringList &suffixes, const QString &title)
{
    return run({Kind::Open, title, QString(), suffixes});
}

std::optional<QStringList> FilePanels::chooseOpenFiles(bool multiple, const QStringList &suffixes,
                                                       const QString &title)
{
    // multiple travels in the request, so the script and the dialog can both tell a single choice
    // from a multiple one.
    const Request request{Kind::Open, title, QString(), suffixes, multiple};
    if (script()) {
        const std::optional<QString> answer = script()(request);
        if (!answer)
            return std::nullopt;
        // Empty lines are dropped, so "a\n\nb\n" gives two paths; an answer with no path left
        // counts as a cancel.
        QStringList paths = answer->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (paths.isEmpty())
            return std::nullopt;
        // Without multiple, only the first path counts.
        if (!multiple)
            paths = paths.mid(0, 1);
        return paths;
    }
    return runPanel(request);
}

void FilePanels::setScript(Script answer)
{
    script() = std::move(answer);
}

void FilePanels::clearScript()
{
    script() = nullptr;
}

bool FilePanels::hasScript()
{
    return bool(script());
}

FilePanels::Script FilePanels::cancelAll()
{
    return [](const Request &) { return std::optional<QString>(); };
}

FilePanels::ScopedScript::ScopedScript(Script answer)
    : m_previous(std::move(script()))
{
    script() = std::move(answer);
}

FilePanels::ScopedScript::~ScopedScript()
{
    script() = std::move(m_previous);
}

std::optional<QString> FilePanels::run(const Request &request)
{
    if (script())
        return script()(request);
    const std::optional<QStringList> paths = runPanel(request);
    if (!paths)
        return std::nullopt;
    // runPanel never returns an empty list, so there is always a first path.
    return paths->constFirst();
}

std::optional<QStringList> FilePanels::runPanel(const Request &request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(request.kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening requires existing files.
    if (request.kind == Kind::Save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QString filter = nameFilter(request.suffixes);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (request.kind == Kind::Save) {
        if (!request.suffixes.isEmpty())
            dialog.setDefaultSuffix(request.suffixes.first());
        if (!request.proposedName.isEmpty())
            dialog.selectFile(request.proposedName);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList paths = dialog.selectedFiles();
    // Empty entries are removed, and a result left empty counts as a cancel.
    paths.removeAll(QString());
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

} // namespace pebbo
