#pragma once

#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_run_frame.h"
#include "core/nest_snapshot.h"
#include "platform/appearance.h"
#include "platform/task.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
class PetStore;

// The overlay run: the visit invitation and the break card in the light and the dark look (legible,
// on screen), the hint bubble of a real desktop pet at three sizes, the water hint's snooze, and the
// head-letter cards with the letter rules of quiet mode; the result is "overlay-checks.json".
class OverlayCheckRun {
public:
    static inline const QString shortHint = QStringLiteral("摸鱼时间到，陪我歇 5 分钟吧。");
    static inline const QString waterHint = QStringLiteral("喝口水吧，我陪你歇一会儿。");
    // "长一点的提醒也应完整换行，" ten times.
    static QString longHint();
    // "今天一起晒太阳，玩得很开心。" twelve times.
    static QString letterBody();
    static inline const QString friendName = QStringLiteral("测试朋友");
    static inline const QString visitID = QStringLiteral("overlay-check-visit");
    static inline const QString hostID = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    static inline const QString ownerID = QStringLiteral("cccccccccccccccccccccccccccccccc");
    static inline const QString letterID = QStringLiteral("overlay-check-letter");

    // The ink count: straight (not premultiplied) sRGB pixels of the band 20 to 112 points from the
    // top, 22 points in from either side, that are almost opaque (alpha above 0.9) and dark (red, green
    // and blue all below 0.6). `pointWidth` is the width in points the bitmap shows.
    static int readableInk(const QImage &bitmap, double pointWidth);
    static constexpr int readableAbove = 120;
    static bool isReadable(int ink) { return ink > readableAbove; }
    // Whether the panel lies inside the visible frame (available geometry) of its own screen.
    static bool withinScreen(const QWidget *panel);

    // One size of the bubble family: the short hint's bubble measured, captured and clicked away, then
    // the long hint's bubble measured and captured. The capture gets the name's suffix ("" or "-long").
    struct Bubble {
        double height = 0;
        bool compact = false;
        bool fixedWidth = false;
        bool contained = false;
        bool dismissed = false;
        bool longContained = false;
    };
    static Bubble bubbleAt(NestDesktopPet &pet, double size,
                           const std::function<void(const QString &)> &capture);
    // The water hint snoozed from its bubble keeps its text for ten minutes later and leaves no hint.
    static bool snoozeKeepsMessage(NestDesktopPet &pet);

    // The test visit and the test account state with its one unread letter for the pet.
    static NestVisitRecord testVisit(double unixNow);
    static NestSnapshot testState(const QString &petID, double unixNow);

    // Starts the run on the launched delegate; a failed guard ends the application without a file.
    static void start(NestAppDelegate &delegate);

private:
    explicit OverlayCheckRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<OverlayCheckRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    bool alive() const { return m_frame.delegate() != nullptr; }

    Task<> cardPasses();
    Task<> loadPet(QString fixturePath);
    void checkBubbles();
    Task<> letterPasses();
    Task<> letterPass(Appearance::Name appearance);
    void checkLetterRules();
    void closePet();
    void finish();

    QImage capture(QWidget *view, const QString &name) const;
    QJsonObject &metrics() { return m_frame.section(QStringLiteral("metrics")); }
    double unixNow() const;

    NestRunFrame m_frame;
    QPointer<PetStore> m_store;
    QPointer<NestDesktopPet> m_pet;
    QString m_petID;
};

} // namespace pebbo
