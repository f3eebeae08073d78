// The delegate's companions of the pets: pair play, the local-records window, pinned notes, the break
// card and the online plaza lease.
#include "nest-app/nest_app_delegate.h"

#include "local/pinned_note_panel.h"
#include "nest-app/nest_local_view.h"
#include "nest-app/nest_pair_play.h"
#include "nest-desktop/nest_break_reminder.h"
#include "nest-desktop/online_plaza_lease.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QVBoxLayout>

namespace pebbo {

namespace {

// Falls back to a fixed name when no snapshot has arrived, so titles never start with an empty
// home name.
QString homeName(const std::optional<NestSnapshot> &state)
{
    return state ? state->home.name : QStringLiteral("小窝");
}

} // namespace

// ---- Pair play ----

void NestAppDelegate::startTogether(bool automatic)
{
    m_pairPlay->start(automatic);
}

void NestAppDelegate::checkTogether()
{
    m_pairPlay->check();
}

// ---- Local records ----

void NestAppDelegate::showLocal(const QString &page)
{
    // Without a signed-in store there is nothing to show, so the page gets a notify message
    // instead of an empty window.
    if (!m_store) {
        send(QStringLiteral("notify"), QStringLiteral("请先登录自己的小窝。"));
        return;
    }
    // The window is built once and then reused. Size limits and centring on the primary screen
    // happen only here, so later calls keep wherever the user moved it.
    if (!m_localWindow) {
        m_localWindow = std::make_unique<QWidget>();
        m_localWindow->resize(740, 680);
        m_localWindow->setMinimumSize(520, 400);
        new QVBoxLayout(m_localWindow.get());
        m_localWindow->layout()->setContentsMargins(0, 0, 0, 0);
        // primaryScreen can be null when no screen exists; the window then keeps its default
        // position.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_localWindow->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_localWindow->move(frame.topLeft());
        }
    }
    // The title is set on every call because the home name can change after the window was made.
    m_localWindow->setWindowTitle(homeName(m_state) + QStringLiteral(" · 本机记录"));
    QLayout *layout = m_localWindow->layout();
    // Empties the layout before the new view goes in. Each old widget is hidden and detached at
    // once but destroyed through deleteLater, which defers the deletion to the event loop; the
    // layout item itself is deleted directly.
    while (QLayoutItem *old = layout->takeAt(0)) {
        if (QWidget *widget = old->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete old;
    }
    // The view receives the store, the requested page and the path of personal.json under the
    // application support folder.
    const QString legacy =
        QDir(m_environment.applicationSupport).filePath(QStringLiteral("PebboPet/personal.json"));
    auto *view = new NestLocalView(m_store.get(), page, legacy, m_localWindow.get());
    layout->addWidget(view);
    // A widget added to a window already on screen stays hidden until it is shown itself.
    view->show();
    // Showing, raising and activating together bring an already open window to the front as well.
    m_localWindow->show();
    m_localWindow->raise();
    m_localWindow->activateWindow();
}

// ---- Pinned notes ----

void NestAppDelegate::refreshPinned()
{
    if (!m_store)
        return;
    // The store's current state is compared with the open panels in m_pinned; the factory lambda
    // is used only for panels that must be created, and it ignores its int argument.
    syncPinnedPanels(m_store->state(), m_pinned, [this](const QUuid &id, int) { return makePinnedPanel(id); });
}

// Each new panel stands 30 points right of the last one made, counted by the panels open now.
std::unique_ptr<QWidget> NestAppDelegate::makePinnedPanel(const QUuid &id)
{
    // With two panels open, the new frame is 300×240 at x = 100 + 30 × 2 = 160, y = 200.
    const QRectF frame(100 + 30.0 * double(m_pinned.size()), 200, 300, 240);
    return makePinnedNotePanel(m_store.get(), id, frame, homeName(m_state) + QStringLiteral(" · 随手记"),
                               PinnedPanelButtons::close);
}

// ---- Break card ----

void NestAppDelegate::showBreakReminder(BreakReminderEvent event)
{
    m_breakReminder->show(event);
}

void NestAppDelegate::dismissBreakReminder()
{
    m_breakReminder->dismiss();
}

FloatingPanel *NestAppDelegate::breakPanel() const
{
    return m_breakReminder->panel();
}

QUuid NestAppDelegate::breakPanelID() const
{
    return m_breakReminder->panelID();
}

// ---- Online plaza ----

void NestAppDelegate::receiveOnlinePlaza(const QJsonObject &message)
{
    // Receives the whole body of the page's online-plaza message, action field included.
    m_plazaLease->receive(message);
}

void NestAppDelegate::checkOnlinePlazaLease()
{
    m_plazaLease->check();
}

void NestAppDelegate::suspendOnlinePlazaPet()
{
    m_plazaLease->suspendPet();
}

void NestAppDelegate::leaveOnlinePlaza()
{
    m_plazaLease->leave();
}

void NestAppDelegate::closeOnlinePlaza()
{
    m_plazaLease->close();
}

std::optional<QString> NestAppDelegate::plazaPetID() const
{
    return m_plazaLease->petID();
}

} // namespace pebbo
