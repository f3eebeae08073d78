#include "platform/menu_model.h"
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

using pebbo::MenuItem;
using pebbo::MenuModel;

TEST(MenuModel, FillsAMenuWithItemsSeparatorsAndSubmenus)
{
    int triggered = 0;
    MenuItem quiet{MenuItem::Kind::action, QStringLiteral("安静模式"), true, true, [&] { ++triggered; }, {}};
    MenuItem disabled{MenuItem::Kind::action, QStringLiteral("检查更新"), false, false, {}, {}};
    const MenuModel model = {quiet, MenuItem::separator(),
                             MenuItem::submenu(QStringLiteral("换装"), {disabled})};
    QMenu menu;
    pebbo::fillMenu(&menu, model);
    const QList<QAction *> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isSeparator());
    ASSERT_NE(actions[2]->menu(), nullptr);
    EXPECT_FALSE(actions[2]->menu()->actions().at(0)->isEnabled());
    actions[0]->trigger();
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(pebbo::findMenuItem(model, QStringLiteral("检查更新"))->enabled, false);

    // Filling again replaces, never appends.
    pebbo::fillMenu(&menu, {quiet});
    EXPECT_EQ(menu.actions().size(), 1);
}

TEST(MenuModel, CarriesTheRepresentedValueIntoTheAction)
{
    MenuItem sized{MenuItem::Kind::action, QStringLiteral("小 · 75%"), true, false, {}, {}};
    sized.value = QStringLiteral("pet|150.0");
    MenuItem plain{MenuItem::Kind::action, QStringLiteral("打开 Velko"), true, false, {}, {}};
    const MenuModel model = {plain, MenuItem::submenu(QStringLiteral("宠物大小"), {sized})};
    QMenu menu;
    pebbo::fillMenu(&menu, model);
    EXPECT_FALSE(menu.actions().at(0)->data().isValid());
    EXPECT_EQ(menu.actions().at(1)->menu()->actions().at(0)->data().toString(), QStringLiteral("pet|150.0"));
    EXPECT_EQ(pebbo::findMenuItemByValue(model, QStringLiteral("pet|150.0"))->title, QStringLiteral("小 · 75%"));
    EXPECT_EQ(pebbo::findMenuItemByValue(model, QStringLiteral("pet|200.0")), nullptr);
}

TEST(SingleInstance, ALaterLaunchHandsItsMessageToTheRunningCopy)
{
    const QString id = QStringLiteral("app.pebbo.test.%1").arg(QCoreApplication::applicationPid());
    pebbo::SingleInstance running(id);
    pebbo::SingleInstance later(id);
    EXPECT_FALSE(later.sendToRunning("pebbopet://notes", 200));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &pebbo::SingleInstance::messageReceived);

    // The later copy blocks while it waits for the answer, so it talks from another thread.
    auto sent = QtConcurrent::run([&] { return later.sendToRunning("pebbopet://notes"); });
    QElapsedTimer clock;
    clock.start();
    while (!sent.isFinished() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(sent.result());
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toByteArray(), QByteArray("pebbopet://notes"));
}
