/*
 * Runs a scripted fetch round inside the preview, records named pass/fail verdicts and writes
 * them, with timing and a throw trace, to the check folder. startChecks records the static checks,
 * saves two reference images and calls scriptStart, which grabs the ball and then either flings or
 * drops it. checkTick, given the current time and tick length, then follows the round until it
 * reaches the finished stage or times out. complete drives reset, cancel, sleep and wake and
 * records their outcomes. finishChecks writes the JSON files and quits the application.
 */
#include "checks/local/fetch_preview_checks.h"

#include "fetch/fetch_ball_view.h"
#include "fetch/fetch_painting.h"
#include "fetch/fetch_pet_view.h"
#include "fetch/fetch_preview_delegate.h"
#include "platform/bundle.h"
#include "platform/capture.h"
#include "platform/display_state.h"
#include "platform/floating_panel.h"
#include "platform/uptime.h"

#include "core/json_coding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

using Stage = FetchGame::Stage;

const QColor paper(0xEA, 0xE5, 0xD9);
const QColor ink(0x2C, 0x30, 0x26);

// QSaveFile leaves any existing file untouched unless every byte was written and commit succeeds,
// so false means the old file, if any, is still there.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Text whose box stands with its bottom-left corner on a point of y-up coordinates.
void drawText(QPainter &painter, double canvasHeight, QPointF at, const QString &text, int pixelSize, QColor colour)
{
    // The box is one advance wide plus 2 points and one line high, and its bottom-left corner sits
    // on `at`. FetchPainting::toQt turns it into Qt's y-down rectangle, and bottom-left alignment
    // keeps the text on that corner.
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    const QFontMetricsF metrics(font);
    const QRectF box(at, QSizeF(metrics.horizontalAdvance(text) + 2, metrics.height()));
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(FetchPainting::toQt(box, canvasHeight), Qt::AlignLeft | Qt::AlignBottom, text);
    painter.restore();
}

// These three stages are the ones in which checkFrame requires a pickup frame index between 80 and
// 85.
bool isLiftingStage(Stage stage)
{
    return stage == Stage::lowering || stage == Stage::lifting || stage == Stage::dropping;
}

} // namespace

// Any of these names that no tick recorded is marked failed by finishChecks, so a round that never
// reaches a stage cannot pass it.
const QStringList &FetchPreviewChecks::frameChecks()
{
    static const QStringList names{
        QStringLiteral("pickup-never-uses-stretch-frames"),
        QStringLiteral("pickup-ball-contact-within-three-points"),
        QStringLiteral("carried-ball-shares-pet-view"),
        QStringLiteral("carry-uses-bite-art-not-ball-overlay"),
    };
    return names;
}

// The order matches the fields that checkTick pushes into each TraceRow; complete reads height as
// index 2, velocities as 3 and 4 and squash as 6.
const QStringList &FetchPreviewChecks::traceColumns()
{
    static const QStringList columns{
        QStringLiteral("seconds"),   QStringLiteral("x"),         QStringLiteral("heightAboveFloor"),
        QStringLiteral("velocityX"), QStringLiteral("velocityY"), QStringLiteral("rotationRadians"),
        QStringLiteral("squash"),
    };
    return columns;
}

// Each flag is on only if its exact argument is present. Without a check root the folder is empty,
// and finishChecks then writes nothing.
FetchPreviewChecks::FetchPreviewChecks(FetchPreviewDelegate &demo)
    : m_demo(demo)
    , m_folder(demo.checkRoot().value_or(QString()))
    , m_left(demo.arguments().contains(QStringLiteral("--fetch-left")))
    , m_fling(demo.arguments().contains(QStringLiteral("--fetch-fling")))
    , m_timingOnly(demo.arguments().contains(QStringLiteral("--fetch-timing-only")))
{
}

QString FetchPreviewChecks::path(const QString &name) const
{
    return QDir(m_folder).filePath(name);
}

// Overwrites any earlier verdict for the name, so the last call wins.
void FetchPreviewChecks::record(const QString &name, bool passed)
{
    m_checks[name] = passed;
}

// Keeps a failure once seen: the first call takes `passed` as given, and later calls can only turn
// true into false.
void FetchPreviewChecks::recordSticky(const QString &name, bool passed)
{
    const auto found = m_checks.find(name);
    m_checks[name] = passed && (found == m_checks.end() || found->second);
}

void FetchPreviewChecks::startChecks()
{
    const std::optional<NestDecodedPack> &pack = m_demo.pack();
    // The pack must exist and hold exactly 80 frames. The pickup and bite tables are checked by
    // their exact sizes.
    record(QStringLiteral("bundled-natural-pack-valid"), pack && pack->frames.size() == 80);
    record(QStringLiteral("six-dedicated-pickup-frames-decoded"), m_demo.pickupFrames().size() == 6);
    record(QStringLiteral("all-carry-frames-have-painted-bite"), m_demo.biteFrames().size() == 23);
    const DisplayState display = DisplayState::main();
    record(QStringLiteral("display-awake-at-start"), display.isActive() && !display.isAsleep());
    const Bundle &bundle = Bundle::main();
    record(QStringLiteral("no-account-updater-or-network-configuration"),
           !bundle.info().contains(QStringLiteral("PebboUpdateFeedURL"))
               && !bundle.isTrue(QStringLiteral("PebboSocialEnabled")));
    // Without a round nothing would ever end the run.
    if (!m_demo.game()) {
        record(QStringLiteral("round-started"), false);
        finishChecks(noRoundError);
        return;
    }
    if (!m_timingOnly) {
        Capture::writePng(contactSheet(), path(QStringLiteral("mouth-and-gait-contact-sheet.png")));
        Capture::writePng(biteComparison(), path(QStringLiteral("bite-before-after.png")));
    }
    // With no round, the function returns above and the timeout in checkTick is never armed,
    // because m_checkStarted stays at zero.
    scriptStart();
}

void FetchPreviewChecks::scriptStart()
{
    const double t0 = Uptime::seconds();
    // A value above zero here is what lets checkTick start working.
    m_checkStarted = t0;
    if (m_left) {
        // For a leftward run the round is rebuilt on the same field with field.right() - 200
        // passed to FetchGame, and the scripts below then use d = -1.
        const QRectF field = m_demo.game()->field();
        m_demo.replaceRound(FetchGame(field, field.right() - 200, FetchPreviewDelegate::petSize,
                                      FetchPreviewDelegate::reachRatio));
    }
    const FetchGame::Point ball = m_demo.game()->ball();
    m_demo.beginBall(QPointF(ball.x, ball.y), t0);
    if (m_fling)
        scriptFling(t0);
    else
        scriptDrop(t0);
    // Either script ends with a release, after which the game must be chasing and the preview must
    // no longer hold the ball.
    record(QStringLiteral("real-ball-handlers-release-to-chase"),
           m_demo.game()->stage() == Stage::chasing && !m_demo.isHolding());
}

void FetchPreviewChecks::scriptFling(double t0)
{
    // d mirrors the horizontal offsets. For example, on a leftward run the release point is 17
    // points left of the grab and 36 points up.
    const double d = m_left ? -1 : 1;
    const FetchGame::Point grab = m_demo.game()->ball();
    m_demo.moveBall(QPointF(grab.x + 9 * d, grab.y + 20), t0 + 0.02);
    m_demo.moveBall(QPointF(grab.x + 14 * d, grab.y + 30), t0 + 0.03);
    m_demo.releaseBall(QPointF(grab.x + 17 * d, grab.y + 36), t0 + 0.036);
    const FetchGame::Point velocity = m_demo.game()->velocity();
    // The release velocity must exceed 350 in the throw direction and 700 upwards. With d = -1, a
    // velocity.x of -400 gives 400 and passes.
    record(QStringLiteral("fling-handlers-retain-direction-and-upward-speed"), d * velocity.x > 350 && velocity.y > 700);
    const std::optional<QRectF> visible = m_demo.visibleFrame();
    // The field height must match the visible frame height minus 50, to within one point.
    record(QStringLiteral("flight-uses-work-area-height"),
           visible && std::abs(m_demo.game()->field().height() - (visible->height() - 50)) < 1);
}

void FetchPreviewChecks::scriptDrop(double t0)
{
    const FetchGame &game = *m_demo.game();
    const QRectF field = game.field();
    // The target is 1.18 pet sizes plus 20 points in from the left or right edge of the field, and
    // 100 points above the floor.
    const double x = m_left ? field.left() + 1.18 * game.size() + 20 : field.right() - 1.18 * game.size() - 20;
    const QPointF target(x, game.floor() + 100);
    m_demo.moveBall(target, t0 + 0.1);
    // The ball stays still for 0.2 seconds between the move and the release, so the game should
    // compute zero release velocity.
    m_demo.releaseBall(target, t0 + 0.3);
    record(QStringLiteral("pausing-before-release-is-a-drop"), m_demo.game()->velocity() == FetchGame::Point(0, 0));
}

void FetchPreviewChecks::checkTick(double now, double dt)
{
    // Ticks are ignored until scriptStart arms the run, after finishChecks has run, or when there
    // is no round.
    if (m_checkStarted <= 0 || m_finished || !m_demo.game())
        return;
    const FetchGame &game = *m_demo.game();
    const Stage stage = game.stage();
    const QString name = rawValue(stage);
    if (stage == Stage::chasing || stage == Stage::returning)
        m_intervals.push_back(dt);
    m_stages.insert(name);
    if (stage == Stage::chasing)
        m_throwTrace.push_back({game.stageTime(), game.ball().x, game.ball().y - game.floor(), game.velocity().x,
                                game.velocity().y, game.ballRotation(), game.ballSquash()});
    // Each stage is captured at most once, after it has lasted more than 0.2 seconds, under the
    // stage's raw name.
    if (!m_timingOnly && !m_captured.count(name) && game.stageTime() > 0.2) {
        m_captured.insert(name);
        capturePet(name);
    }
    checkFrame();
    // The pat is tried once, after more than one second of waiting, and m_didPat blocks any
    // repeat.
    if (stage == Stage::waitingForPat && game.stageTime() > 1 && !m_didPat)
        checkPat();
    // The stage is read again because checkPat may have changed it during this tick.
    if (m_demo.game()->stage() == Stage::finished) {
        complete();
        return;
    }
    // now and m_checkStarted both come from Uptime::seconds, so this difference is the elapsed run
    // time.
    if (now - m_checkStarted > timeout) {
        record(QStringLiteral("round-completed-before-timeout"), false);
        finishChecks(QStringLiteral("Native round timeout"));
    }
}

void FetchPreviewChecks::checkFrame()
{
    const FetchGame &game = *m_demo.game();
    const FetchPetView *view = m_demo.petView();
    const int frame = view->frameIndex();
    if (isLiftingStage(game.stage()))
        recordSticky(QStringLiteral("pickup-never-uses-stretch-frames"), frame >= 80 && frame <= 85);
    if (game.stage() == Stage::lowering && frame == 85) {
        const ScreenSpace space = m_demo.screenSpace();
        // The panel geometry is converted into the game's screen space so that the view's mouth
        // offset and the ball position can be compared in the same coordinates.
        const QPointF origin = space.fromQt(QRectF(m_demo.petPanel()->geometry())).topLeft();
        const QPointF mouth = origin + view->mouth();
        const double error = std::hypot(mouth.x() - game.ball().x, mouth.y() - game.ball().y);
        // The verdict uses the running maximum, so one contact error of 3 points or more keeps it
        // failed even though record overwrites.
        m_maxAttachmentError = std::max(m_maxAttachmentError, error);
        record(QStringLiteral("pickup-ball-contact-within-three-points"), m_maxAttachmentError < 3);
    }
    if (game.carriesBall()) {
        record(QStringLiteral("carried-ball-shares-pet-view"), !m_demo.ballPanel()->isVisible());
        const auto bite = m_demo.biteFrames().find(frame);
        // If no bite art exists for the frame, an empty Image is expected, so the view image must
        // then equal an empty Image.
        const Image expected = bite == m_demo.biteFrames().end() ? Image() : bite->second;
        recordSticky(QStringLiteral("carry-uses-bite-art-not-ball-overlay"), view->image() == expected);
    }
}

void FetchPreviewChecks::checkPat()
{
    const QRectF head = m_demo.petView()->headRect();
    record(QStringLiteral("pet-receives-only-head-clicks"), head.width() > 0);
    // The point (0, 0) is used as a click outside the head; the stage must stay waitingForPat
    // afterwards.
    m_demo.pat(QPointF(0, 0));
    record(QStringLiteral("outside-head-does-not-reward"), m_demo.game()->stage() == Stage::waitingForPat);
    const double petX = m_demo.game()->petX();
    // The x position is taken before the head pat so the check can tell whether celebrating moved
    // the pet.
    m_demo.pat(head.center());
    m_didPat = true;
    record(QStringLiteral("head-pat-celebrates-in-place"),
           m_demo.game()->stage() == Stage::celebrating && m_demo.game()->petX() == petX);
    // The stage reached by the pat is added to the visited set straight away.
    m_stages.insert(rawValue(m_demo.game()->stage()));
}

void FetchPreviewChecks::complete()
{
    if (m_fling) {
        const QRectF field = m_demo.game()->field();
        double peak = 0;
        bool impact = false;
        bool high = false;
        bool rolling = false;
        for (const TraceRow &row : m_throwTrace) {
            peak = std::max(peak, row[2]);
            impact = impact || row[6] > 0.02;
            high = high || row[2] > 100;
            // Rolling means a row within 0.1 of the floor, with a horizontal speed above 15 and a
            // vertical speed of exactly zero.
            rolling = rolling || (row[2] < 0.1 && std::abs(row[3]) > 15 && row[4] == 0);
        }
        // The peak has to beat the lower of the field height minus 40 and 340. A 300-point field
        // needs more than 260; a 600-point field needs more than 340.
        record(QStringLiteral("fling-has-an-airborne-arc"), peak > std::min(field.height() - 40, 340.0));
        record(QStringLiteral("fling-lands-with-an-elastic-impact"), impact);
        record(QStringLiteral("fling-has-air-and-rolling-motion"), high && rolling);
    }
    const std::set<QString> &seen = m_stages;
    bool everyStage = true;
    for (Stage stage : {Stage::chasing, Stage::lowering, Stage::lifting, Stage::turning, Stage::returning,
                        Stage::dropping, Stage::waitingForPat, Stage::celebrating, Stage::finished})
        everyStage = everyStage && seen.count(rawValue(stage));
    record(QStringLiteral("full-round-visited-every-stage"), everyStage);
    record(QStringLiteral("ball-hidden-on-completion"), !m_demo.ballPanel()->isVisible());

    // From here on, each step expects the state left by the one before it: a fresh round, a grab,
    // a stop, then a fresh round again before sleep and wake.
    m_demo.resetRound();
    record(QStringLiteral("reset-is-playable"),
           m_demo.game()->stage() == Stage::ready && m_demo.ballPanel()->isVisible());
    const FetchGame::Point ball = m_demo.game()->ball();
    m_demo.beginBall(QPointF(ball.x, ball.y), Uptime::seconds());
    m_demo.stopRound();
    record(QStringLiteral("cancel-during-drag-removes-input-window"),
           !m_demo.isHolding() && !m_demo.ballPanel()->isVisible() && m_demo.game()->stage() == Stage::cancelled);
    m_demo.resetRound();
    m_demo.sleep();
    record(QStringLiteral("sleep-cancels-the-round"),
           m_demo.game()->stage() == Stage::cancelled && !m_demo.ballPanel()->isVisible());
    m_demo.wake();
    record(QStringLiteral("wake-restarts-without-fast-forward"), m_demo.game()->stage() == Stage::ready);
    finishChecks(std::nullopt);
}

void FetchPreviewChecks::finishChecks(std::optional<QString> error)
{
    // Returns once the run is finished, and does nothing at all when there is no folder.
    if (m_folder.isEmpty() || m_finished)
        return;
    m_finished = true;
    // Zeroing the start time, together with m_finished, makes every later checkTick return at
    // once.
    m_checkStarted = 0;
    // A frame check the round never reached has not passed.
    if (m_demo.isLoaded() && m_demo.game()) {
        for (const QString &name : frameChecks()) {
            if (!m_checks.count(name))
                record(name, false);
        }
    }
    record(QStringLiteral("display-awake-at-end"), !DisplayState::main().isAsleep());
    // This sorts the collected tick lengths; percentile95 also sorts its own copy.
    std::sort(m_intervals.begin(), m_intervals.end());
    QJsonArray trace;
    for (const TraceRow &row : m_throwTrace) {
        QJsonArray values;
        for (double value : row)
            values.append(value);
        trace.append(values);
    }
    writeFile(path(QStringLiteral("throw-trace.json")), QJsonDocument(trace).toJson(QJsonDocument::Compact));
    writeFile(path(QStringLiteral("native-checks.json")), prettyJson(result(error.value_or(QString()))));
    // The quit is queued on the event loop rather than run from inside the current call.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

QJsonObject FetchPreviewChecks::result(const QString &error) const
{
    QJsonObject checks;
    bool passed = true;
    // passed is the logical AND of every verdict, so an empty check map reports true.
    for (const auto &[name, ok] : m_checks) {
        checks.insert(name, ok);
        passed = passed && ok;
    }
    QJsonArray stages;
    // m_stages is a std::set, so the stage names come out sorted rather than in the order they
    // were visited.
    for (const QString &stage : m_stages)
        stages.append(stage);
    double peak = 0;
    for (const TraceRow &row : m_throwTrace)
        peak = std::max(peak, row[2]);
    const std::vector<double> &draws = m_demo.drawIntervals();
    QJsonObject result;
    result.insert(QStringLiteral("checks"), checks);
    result.insert(QStringLiteral("passed"), passed);
    result.insert(QStringLiteral("error"), error);
    result.insert(QStringLiteral("stages"), stages);
    result.insert(QStringLiteral("lifecycle"), QJsonArray::fromStringList(m_demo.lifecycleEvents()));
    result.insert(QStringLiteral("movementTicks"), qint64(m_intervals.size()));
    result.insert(QStringLiteral("tickP95Ms"), percentile95(m_intervals));
    result.insert(QStringLiteral("tickMaxMs"), maximum(m_intervals));
    result.insert(QStringLiteral("actualMovementDraws"), qint64(draws.size()));
    result.insert(QStringLiteral("movementDrawP95Ms"), percentile95(draws));
    result.insert(QStringLiteral("movementDrawMaxMs"), maximum(draws));
    result.insert(QStringLiteral("fling"), m_fling);
    result.insert(QStringLiteral("throwTraceColumns"), QJsonArray::fromStringList(traceColumns()));
    result.insert(QStringLiteral("throwPeakHeight"), peak);
    result.insert(QStringLiteral("timingOnly"), m_timingOnly);
    result.insert(QStringLiteral("pickupContactMaxErrorPoints"), m_maxAttachmentError);
    result.insert(QStringLiteral("naturalnessApproved"), false);
    result.insert(QStringLiteral("scope"), QStringLiteral("Pebbo natural only; local preview; no production change"));
    return result;
}

double FetchPreviewChecks::percentile95(std::vector<double> seconds)
{
    if (seconds.empty())
        return 0;
    std::sort(seconds.begin(), seconds.end());
    // The index is (n - 1) × 0.95 rounded down. For example, 10 samples give index 8 and 21 give
    // index 19; seconds are then converted to milliseconds.
    return seconds[size_t(double(seconds.size() - 1) * 0.95)] * 1000;
}

double FetchPreviewChecks::maximum(const std::vector<double> &seconds)
{
    // An empty list reports 0 ms rather than failing.
    return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()) * 1000;
}

QImage FetchPreviewChecks::contactSheet() const
{
    const std::optional<NestDecodedPack> &pack = m_demo.pack();
    if (!pack)
        return {};
    // The cells hold 32 frame numbers: 24–39, 80–85, 0, 80 and 72–79. Eight rows of four fill the
    // 1024 × 2048 sheet exactly.
    std::vector<int> frames;
    for (int k = 24; k <= 39; ++k)
        frames.push_back(k);
    for (int k = 80; k <= 85; ++k)
        frames.push_back(k);
    frames.push_back(0);
    frames.push_back(80);
    for (int k = 72; k <= 79; ++k)
        frames.push_back(k);
    const QSize size(1024, 2048);
    QImage sheet(size, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(paper);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (size_t i = 0; i < frames.size(); ++i) {
        const int k = frames[i];
        // Coordinates are y-up, so index 0 lands in the top row (y 1792) and index 31 lands in the
        // bottom row (y 0).
        const QRectF cell(256.0 * double(i % 4), 1792.0 - 256.0 * double(i / 4), 256, 256);
        Image image;
        // Bite art takes priority. Otherwise numbers below 80 come from the pack and 80 and above
        // come from the pickup frames, starting at index 0. A frame with no art leaves only its
        // number drawn.
        if (const auto bite = m_demo.biteFrames().find(k); bite != m_demo.biteFrames().end())
            image = bite->second;
        else if (k < 80 && size_t(k) < pack->frames.size())
            image = pack->frames[size_t(k)];
        else if (k >= 80 && size_t(k - 80) < m_demo.pickupFrames().size())
            image = m_demo.pickupFrames()[size_t(k - 80)];
        if (image)
            painter.drawImage(FetchPainting::toQt(cell, size.height()), *image);
        drawText(painter, size.height(), QPointF(cell.left() + 5, cell.bottom() - 24), QString::number(k), 16, Qt::black);
    }
    painter.end();
    return sheet;
}

QImage FetchPreviewChecks::biteComparison() const
{
    const std::optional<NestDecodedPack> &pack = m_demo.pack();
    const auto bite = m_demo.biteFrames().find(24);
    // Without a pack holding frame 24 and bite art for frame 24, an empty image is returned.
    if (!pack || pack->frames.size() <= 24 || bite == m_demo.biteFrames().end())
        return {};
    const QSize size(768, 430);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(paper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FetchPainting::toQt(QRectF(0, 0, 384, 384), size.height()), *pack->frames[24]);
    painter.save();
    // The ball is drawn in a flipped painter so that its y-up position lands over the pack frame
    // on the left half; the right half shows the bite frame.
    FetchPainting::flip(painter, size.height());
    FetchBallView::drawBall(painter, QPointF(324.864, 167.808), 24);
    painter.restore();
    painter.drawImage(FetchPainting::toQt(QRectF(384, 0, 384, 384), size.height()), *bite->second);
    drawText(painter, size.height(), QPointF(20, 400), QStringLiteral("原来：球挡住嘴巴"), 18, ink);
    drawText(painter, size.height(), QPointF(404, 400), QStringLiteral("现在：鼻子露出，嘴唇咬住球"), 18, ink);
    painter.end();
    return image;
}

void FetchPreviewChecks::capturePet(const QString &name)
{
    // The view is rendered at scale 1.0 into a file named after the stage's raw value.
    Capture::writePng(Capture::render(m_demo.petView(), 1.0), path(name + QStringLiteral(".png")));
}

void installFetchPreviewChecks()
{
    // This registers a factory with the preview, which builds one checker per preview it is given.
    FetchPreviewDelegate::installCheckRun(
        [](FetchPreviewDelegate &demo) { return std::make_unique<FetchPreviewChecks>(demo); });
}

} // namespace pebbo
