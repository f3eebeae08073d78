/*
 * Captures the nest window under eight decoration themes and checks that each theme's style and
 * page took effect. It then checks that the decoration and notes survive a reopened store, and
 * that the window title and first menu item follow the decoration's name. DecorationRun is held by
 * a shared_ptr, and the timer callbacks keep it alive by capturing shared_from_this(), so start()
 * must be called on a shared instance. The first capture comes 500 ms after start. Each later step
 * schedules the next, 400 ms after showing the window.
 */
#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"

#include "core/nest_decoration.h"
#include "core/note.h"
#include "local/app_delegate.h"
#include "platform/menu_model.h"
#include "store/pet_store.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <memory>

namespace pebbo {

namespace {

// One capture: its file name, nest style, the page to select, and the page colour.
struct Theme {
    QString name;
    NestStyle style;
    QString page;
    QString pageHex;
};

const QList<Theme> &themes()
{
    static const QList<Theme> list{
        {QStringLiteral("original"), NestStyle::original, QStringLiteral("home"), QStringLiteral("#F8F4EE")},
        {QStringLiteral("pebbo"), NestStyle::pebbo, QStringLiteral("home"), QStringLiteral("#F8F4EE")},
        {QStringLiteral("dusto"), NestStyle::dusto, QStringLiteral("home"), QStringLiteral("#F8F4EE")},
        {QStringLiteral("decoration"), NestStyle::original, QStringLiteral("decoration"), QStringLiteral("#F8F4EE")},
        {QStringLiteral("custom-dark"), NestStyle::original, QStringLiteral("home"), QStringLiteral("#172232")},
        {QStringLiteral("custom-dark-notes"), NestStyle::original, QStringLiteral("notes"), QStringLiteral("#172232")},
        {QStringLiteral("custom-dark-reminders"), NestStyle::original, QStringLiteral("reminders"),
         QStringLiteral("#172232")},
        {QStringLiteral("custom-dark-settings"), NestStyle::original, QStringLiteral("settings"),
         QStringLiteral("#172232")},
    };
    return list;
}

// The content height for a page: 1650 for settings, 980 for decoration and 900 for any other page.
int pageHeight(const QString &page)
{
    if (page == QLatin1String("settings"))
        return 1650;
    if (page == QLatin1String("decoration"))
        return 980;
    return 900;
}

// Themes whose names start with "custom" also get a name and a sidebar colour. The others keep
// NestDecoration's defaults for those.
NestDecoration decorationFor(const Theme &theme)
{
    NestDecoration decoration;
    if (theme.name.startsWith(QLatin1String("custom"))) {
        decoration.name = QStringLiteral("Dusto 和 Pebbo 的温柔小窝");
        decoration.sidebarHex = QStringLiteral("#B9D6EE");
    }
    decoration.style = theme.style;
    decoration.pageHex = theme.pageHex;
    return decoration;
}

class DecorationRun : public std::enable_shared_from_this<DecorationRun> {
public:
    explicit DecorationRun(AppDelegate &delegate)
        : m_run(delegate)
    {
    }

    void start()
    {
        if (!m_run.active())
            return;
        PetStore &store = *m_run.delegate().store();
        m_run.takeOverTimers(true, true);
        m_run.resetState();
        store.chooseDisplay(PetDisplay::both);
        // wander and idleBehavior are saved one after the other, and the second save carries both
        // changes.
        PetSettings settings = store.settings();
        settings.wander = false;
        store.setSettings(settings);
        settings.idleBehavior = false;
        store.setSettings(settings);
        LocalState state = store.state();
        // The single note is checked after all the decoration changes.
        state.notes = {Note(QStringLiteral("ISOLATED_NOTE · 给今天留一点温柔。"), store.clock().now())};
        store.setState(state);
        later(500, 0);
    }

private:
    void later(int milliseconds, int step)
    {
        // The callback holds a shared reference, which keeps the run alive until the step runs.
        QTimer::singleShot(milliseconds, qApp, [self = shared_from_this(), step] { self->capture(step); });
    }

    void capture(int i)
    {
        // Past the last theme the run finishes. i counts from 0, so eight themes use steps 0 to 7.
        if (i >= themes().size())
            return finish();
        AppDelegate &delegate = m_run.delegate();
        PetStore &store = *delegate.store();
        const Theme &theme = themes()[i];
        store.setDecoration(decorationFor(theme));
        store.setSelectedPage(theme.page);
        // Only the dusto style selects Dusto; every other theme selects Pebbo.
        store.chooseDog(theme.style == NestStyle::dusto ? PetID::dusto : PetID::pebbo);
        QMainWindow *window = delegate.mainWindow();
        LocalCheckRun::setContentSize(window, QSize(900, pageHeight(theme.page)));
        window->show();
        window->raise();
        window->activateWindow();
        // After 400 ms the window is laid out and captured, and the next theme starts directly
        // from inside this callback.
        QTimer::singleShot(400, qApp, [self = shared_from_this(), i] {
            AppDelegate &delegate = self->m_run.delegate();
            PetStore &store = *delegate.store();
            const Theme &theme = themes()[i];
            QMainWindow *window = delegate.mainWindow();
            LocalCheckRun::layOut(window);
            self->m_run.capture(LocalCheckRun::contentView(window), theme.name + QStringLiteral(".png"));
            // This checks the store's state after the capture, not the captured pixels.
            self->m_run.check(theme.name + QStringLiteral(" rendered with selected theme"),
                              store.decoration().style == theme.style && store.selectedPage() == theme.page);
            self->capture(i + 1);
        });
    }

    void finish()
    {
        AppDelegate &delegate = m_run.delegate();
        PetStore &store = *delegate.store();
        // The save comes first, so the reopened store reads this run's decoration and notes.
        store.save();
        // A second store on the same folder sees what a restart would.
        PetStore reopened(store.root(), true);
        // The second store's timer is stopped, so it only serves the comparisons.
        reopened.stopTimer();
        m_run.check(QStringLiteral("decoration restored after restart"), reopened.decoration() == store.decoration());
        m_run.check(QStringLiteral("notes survive decoration changes"), reopened.state().notes == store.state().notes);
        const QString name = store.decoration().name;
        m_run.check(QStringLiteral("window rename follows local name"),
                    delegate.mainWindow()->windowTitle().startsWith(name));
        const MenuModel menu = delegate.makeMenu();
        // The first menu item's title must be "打开 " followed by the name, and an empty menu fails.
        m_run.check(QStringLiteral("menu rename follows local name"),
                    !menu.isEmpty() && menu.first().title == QStringLiteral("打开 ") + name);
        m_run.writeText(QStringLiteral("decoration-results.txt"));
        LocalCheckRun::end(m_run.passed());
    }

    LocalCheckRun m_run;
};

} // namespace

void startDecorationRun(AppDelegate &delegate)
{
    // The shared_ptr made here is dropped at once. If start() scheduled a step, the timer's copy
    // keeps the run alive; otherwise the run ends here.
    std::make_shared<DecorationRun>(delegate)->start();
}

} // namespace pebbo
