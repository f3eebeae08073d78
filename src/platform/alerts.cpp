/*
 * Shows modal alerts through QMessageBox, or hands them to one process-wide script function kept
 * in a function-local static. setScript, clearScript and ScopedScript all replace that single
 * slot, and ScopedScript puts the earlier one back when it ends.
 */
#include "platform/alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace pebbo {

namespace {

Alerts::Script &script()
{
    static Alerts::Script instance;
    return instance;
}

QMessageBox::Icon icon(Alerts::Style style)
{
    switch (style) {
    case Alerts::Style::Informational:
        return QMessageBox::Information;
    case Alerts::Style::Warning:
        return QMessageBox::Warning;
    case Alerts::Style::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

} // namespace

int Alerts::run(const Alert &alert)
{
    // An alert with no buttons still gets one title, so titles is never empty and the clamp range
    // below is at least 0..0.
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("好")} : alert.buttons;
    if (script())
        return std::clamp(script()(alert), 0, int(titles.size()) - 1);
    QMessageBox box(icon(alert.style), QString(), alert.message, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton *> buttons;
    for (const QString &title : titles)
        buttons << box.addButton(title,
                                 buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.constFirst()));
    box.setEscapeButton(buttons.constLast());
    box.exec();
    const int index = int(buttons.indexOf(box.clickedButton()));
    // clickedButton is null when the box closes without a button, so indexOf gives -1, which is
    // reported as the last button.
    return index < 0 ? int(buttons.size()) - 1 : index;
}

void Alerts::setScript(Script answer)
{
    script() = std::move(answer);
}

void Alerts::clearScript()
{
    script() = nullptr;
}

bool Alerts::hasScript()
{
    return bool(script());
}

Alerts::Script Alerts::acceptAll()
{
    return [](const Alert &) { return 0; };
}

Alerts::ScopedScript::ScopedScript(Script answer)
    : m_previous(std::move(script()))
{
    script() = std::move(answer);
}

Alerts::ScopedScript::~ScopedScript()
{
    script() = std::move(m_previous);
}

} // namespace pebbo
