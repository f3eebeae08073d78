/*
 * Implements the fetch run's rules that need no application: reading the modifier flags, picking
 * the fixture entry, laying out review sheets, measuring mouth-to-ball contact on a standalone
 * FetchGame, and turning a round record into JSON. The contact helpers chain together.
 * contactTrial builds a fixed game and moves the ball, advanceToBite steps it, and contactHolds
 * maps the view's mouth onto the field through fieldMouth and compares the distance to the ball
 * against contactTolerance. None of the functions keeps state between calls.
 */
#include "checks/nest-controls/fetch_run_rules.h"

#include "checks/nest/nest_check_error.h"

#include <QColorSpace>
#include <QJsonArray>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace FetchRunRules {

// Each flag must match an argument exactly, anywhere in the list, so order and repeats make no
// difference and unknown arguments are ignored.
Flags Flags::from(const QStringList &arguments)
{
    Flags flags;
    flags.realtime = arguments.contains(realtimeFlag);
    flags.dusto = arguments.contains(dustoFlag);
    flags.strawberry = arguments.contains(strawberryFlag);
    flags.stripe = arguments.contains(stripeFlag);
    flags.clockProbe = arguments.contains(clockProbeFlag);
    return flags;
}

QString Flags::directory() const
{
    // Only dusto changes the folder; every other combination keeps "pebbo".
    return dusto ? QStringLiteral("dusto") : QStringLiteral("pebbo");
}

QString Flags::outfit() const
{
    if (strawberry)
        return QStringLiteral("strawberry");
    if (stripe)
        return QStringLiteral("stripe");
    return QStringLiteral("natural");
}

QString entryID(const NestFixture &fixture, const QString &directory)
{
    // The folder-name test comes before the search, so a bad directory is rejected even when some
    // entry would match it.
    if (!NestFixture::isFolderName(directory))
        NestCheckError::invalid();
    const QString key = QStringLiteral("directory");
    for (qsizetype i = 0; i < fixture.pets.size(); ++i) {
        // Both tests must hold, and the loop returns at the first match, so a later entry with the
        // same directory is never seen.
        if (fixture.pets.at(i).value(key) == directory && fixture.pets.at(i).contains(key))
            return fixture.text(i, QStringLiteral("id"));
    }
    NestCheckError::invalid();
}

int sheetRows(qsizetype images)
{
    // Ceiling division: 5 images give (5 + 3) / 4 = 2 rows, 4 images give 1 row, and 0 images give
    // 0 rows.
    return int((images + sheetColumns - 1) / sheetColumns);
}

QImage sheet(const QList<QImage> &images)
{
    if (images.isEmpty())
        return {};
    // Each square is 384 points a side, so 5 images make a page of 1536 by 768.
    QImage page(sheetColumns * sheetSide, sheetRows(images.size()) * sheetSide, QImage::Format_ARGB32_Premultiplied);
    page.setColorSpace(QColorSpace::SRgb);
    // The transparent fill keeps unused squares, and the squares of null images, clear.
    page.fill(Qt::transparent);
    QPainter painter(&page);
    // Smooth transform because drawImage scales each image to fit its square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qsizetype j = 0; j < images.size(); ++j) {
        if (images.at(j).isNull())
            continue;
        // Image j sits in column j % 4 and row j / 4. For example, j = 5 lands at x 384, y 384.
        const QRectF square(double(j % sheetColumns) * sheetSide, double(j / sheetColumns) * sheetSide, sheetSide,
                            sheetSide);
        painter.drawImage(square, images.at(j));
    }
    return page;
}

QPointF fieldMouth(const FetchGame &game, double viewWidth, QPointF viewMouth)
{
    // Example: petX 700, width 200, mouth (120, 40) and field y 80 give (700 - 100 + 120, 80 - 12
    // + 40) = (720, 108).
    return QPointF(game.petX() - viewWidth / 2 + viewMouth.x(), game.field().y() - 12 + viewMouth.y());
}

double distance(QPointF point, FetchGame::Point ball)
{
    return std::hypot(point.x() - ball.x, point.y() - ball.y);
}

bool contactHolds(const FetchGame &game, double viewWidth, QPointF viewMouth)
{
    // Outside the lowering stage this is false whatever the distance. The tolerance test is
    // strict, so a mouth exactly 3 points away misses.
    return game.stage() == FetchGame::Stage::lowering
           && distance(fieldMouth(game, viewWidth, viewMouth), game.ball()) < contactTolerance;
}

void advanceToBite(FetchGame &game)
{
    // The 3000-step cap bounds the loop at 25 s of game time. If lowering never passes 0.78 s, the
    // game is left wherever it stopped, and contactHolds judges that state.
    for (int step = 0; step < 3000; ++step) {
        if (game.stage() == FetchGame::Stage::lowering && game.stageTime() > 0.78)
            return;
        game.advance(1.0 / 120);
    }
}

bool contactTrial(double size, double direction, double reachRatio, double viewWidth,
                  const std::function<QPointF(const FetchGame &)> &mouth)
{
    FetchGame game(QRectF(0, 80, 1400, 600), 700, size, reachRatio);
    game.grabBall();
    // The ball is dragged to floor height 300 points beside the pet, at x 400 for direction -1 or
    // x 1000 for direction 1, then released with (0, 0).
    game.dragBall(FetchGame::Point(700 + 300 * direction, game.floor()));
    game.throwBall(FetchGame::Point(0, 0));
    advanceToBite(game);
    return contactHolds(game, viewWidth, mouth(game));
}

QJsonObject round(const RoundRecord &record)
{
    QStringList stages;
    for (const FetchGame::Stage stage : record.stages)
        stages.append(rawValue(stage));
    // Sorting as text makes the output order independent of the enum order the std::set keeps.
    stages.sort();
    QJsonArray frameArray;
    // The std::set is already ascending, so the array comes out sorted.
    for (const int frame : record.celebrationFrames)
        frameArray.append(frame);
    return QJsonObject{
        {QStringLiteral("displayAwakeAtStart"), record.displayAwakeAtStart},
        {QStringLiteral("displayAwakeAtEnd"), record.displayAwakeAtEnd},
        {QStringLiteral("seconds"), record.seconds},
        {QStringLiteral("stages"), QJsonArray::fromStringList(stages)},
        {QStringLiteral("stage"), rawValue(record.stage)},
        {QStringLiteral("stageTime"), record.stageTime},
        {QStringLiteral("companionElapsed"), record.companionElapsed},
        {QStringLiteral("timerValid"), record.timerValid},
        {QStringLiteral("closed"), record.closed},
        {QStringLiteral("contactSamples"), record.contactSamples},
        {QStringLiteral("celebrationSeconds"), record.celebrationSeconds},
        {QStringLiteral("celebrationFrames"), frameArray},
    };
}

QJsonObject ownKeys(const QString &markerKey, bool realtime, const QJsonObject &round)
{
    return QJsonObject{{markerKey, true}, {QStringLiteral("realtimeClock"), realtime}, {QStringLiteral("round"), round}};
}

} // namespace FetchRunRules

} // namespace pebbo
