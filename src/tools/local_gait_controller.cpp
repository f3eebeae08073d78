/*
 * Runs the gait review window: it loads three review pets, builds a fixed-size window of pop-ups,
 * buttons and labels around a ReviewGaitView that draws the shared ReviewState, and drives
 * playback with a precise 16 ms timer whose tick records, advances and redraws. Control handlers
 * change that state and then reset, rebase or simply redraw it, and a second view on a floating
 * desktop panel can mirror the same state. Each snapshot of the measurements is appended to
 * m_reports, and every report written (on save, on closing, or when an audit ends) contains all
 * snapshots gathered since the controller was built. In audit mode the clock waits until the
 * window is in front, then plays each audit case for at least 5.2 cycles, snapshots it and moves
 * on; after the last case it writes the audit report and leaves audit mode.
 */
#include "tools/local_gait_controller.h"
#include "tools/tool_window.h"

#include "platform/alerts.h"
#include "platform/display_state.h"
#include "platform/floating_panel.h"
#include "platform/uptime.h"
#include "tools/gait_preview_error.h"
#include "tools/gait_review_report.h"
#include "tools/review_gait_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

namespace pebbo {

namespace {

// Fixed window size; frameFromBottom flips every y against windowHeight, so it must match the size
// given to setFixedSize.
constexpr int windowWidth = 1080;
constexpr int windowHeight = 740;
const QString windowTitle = QStringLiteral("Velko · 猫咪动作验收（仅本地）");
const QString candidateHeading = QStringLiteral("zell · 新版散步与奔跑");
const QString acceptedHeading = QStringLiteral("Tamba和Wumi · 已验收的走跑");
const QString candidateNote = QStringLiteral(
    "这里对照原装新动作；zell 和Wumi的四件衣服可在普通桌面换装后验收。新素材待你确认。画面越过边缘会从另一端重现。");
const QString acceptedNote = QStringLiteral(
    "Tamba和Wumi的这版走跑已获你确认，素材保持原样。Tamba原装日常动作请到「我的宠物」叫到桌面验收；衣服暂不制作，"
    "正式版与线上未更新。");
const QString pauseTitle = QStringLiteral("暂停");
const QString playTitle = QStringLiteral("播放");
const QString inPlaceTitle = QStringLiteral("原地看");
const QString travelTitle = QStringLiteral("走起来");
const QString desktopTitle = QStringLiteral("桌面同看");
const QString takeBackTitle = QStringLiteral("收回桌面");
// Order matches the size pop-up's items; changeSize, sizeItem and the audit cases all index into
// it.
const double sizeChoices[] = {110, 200, 260};

// The window's layout is given from its bottom-left corner; Qt places children from the top left.
QRect frameFromBottom(int x, int y, int width, int height)
{
    // Example: frameFromBottom(0, 85, 1080, 510) gives a top of 740 - 85 - 510 = 145, so the view
    // spans y 145 to 655.
    return QRect(x, windowHeight - y - height, width, height);
}

int sizeItem(double size)
{
    // Sizes are compared exactly, so only the three listed values match; any other size falls
    // through to the last item, 260.
    for (int i = 0; i < 3; ++i) {
        if (sizeChoices[i] == size)
            return i;
    }
    return 2;
}

QColor secondaryText()
{
    return QColor(0x6e, 0x6e, 0x73);
}

} // namespace

const QList<LocalGaitController::AuditCase> &LocalGaitController::auditCases()
{
    // Built once on first use. Action is the outer loop, then size, then direction, giving 2 × 3 ×
    // 2 = 12 cases: case 0 is walk at 110 facing -1, case 1 walk at 110 facing +1, and case 11 run
    // at 260 facing +1.
    static const QList<AuditCase> cases = [] {
        QList<AuditCase> list;
        for (const QString &action : {QStringLiteral("walk"), QStringLiteral("run")}) {
            for (const double size : sizeChoices) {
                for (const double direction : {-1.0, 1.0})
                    list.append(AuditCase{action, size, direction});
            }
        }
        return list;
    }();
    return cases;
}

LocalGaitController::LocalGaitController(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Without an injected clock the system uptime is used, so now(), the views and the state share
    // one time source.
    if (!m_options.uptime)
        m_options.uptime = [] { return Uptime::seconds(); };
    // Audit mode needs the exact "--audit" argument anywhere on the command line; it is fixed here
    // and only ever switched off afterwards.
    m_audit = m_options.arguments.contains(auditFlag);
    m_state.reset(now());
    // A precise timer keeps ticks close to 16 ms, which matters because tick intervals are
    // recorded and reported.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(tickIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LocalGaitController::tick);
}

LocalGaitController::~LocalGaitController()
{
    // The timer stops first so no tick can arrive while the overlay and window, with the views
    // they own, are being destroyed.
    m_timer.stop();
    m_overlay.reset();
    m_window.reset();
}

double LocalGaitController::now() const
{
    return m_options.uptime();
}

QWidget *LocalGaitController::window() const
{
    return m_window.get();
}

QString LocalGaitController::reportFolder() const
{
    // An explicit report folder wins; otherwise reports go to the named folder inside the generic
    // data location.
    if (!m_options.reportFolder.isEmpty())
        return m_options.reportFolder;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(GaitReviewReport::folderName);
}

QString LocalGaitController::reviewNote() const
{
    // The note follows the first pet shown; with no pets, or the accepted pair, it is the accepted
    // note.
    return !m_state.pets.empty() && m_state.pets.front()->id == candidateID ? candidateNote : acceptedNote;
}

void LocalGaitController::open(const QString &pet)
{
    // With a window already open, the pet pop-up is set (0 for the candidate, 1 for any other id)
    // and changePet applied; in audit mode that ends the audit, because changePet does.
    if (m_window) {
        m_controls.petChoice->setCurrentIndex(pet == candidateID ? 0 : 1);
        changePet();
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    // On a load failure an alert has been shown and no window is built; the next open tries
    // loading again.
    if (!loadPets())
        return;
    // Pets are set before building so syncControls shows the candidate entry in the new window.
    m_state.pets = {m_allPets.front()};
    buildWindow();
    // The clock restarts after the window is built, so playback time counts from the moment it is
    // shown.
    m_state.reset(now());
    // A window reopened during an audit replays the current case from its start.
    if (m_audit && m_auditReady)
        applyAuditCase();
    // Any id other than the candidate switches to the accepted pair through changePet, which in
    // audit mode also ends the audit and writes its report.
    if (pet != candidateID) {
        m_controls.petChoice->setCurrentIndex(1);
        changePet();
    }
    // With runsClock off the timer never starts and tests drive tick() themselves.
    if (m_options.runsClock)
        m_timer.start();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The status says the audit is waiting until a tick finds the window in front.
    if (m_audit && !m_auditReady)
        m_controls.status->setText(waitingForFront);
}

bool LocalGaitController::loadPets()
{
    const QString folder = QDir(m_options.resources).filePath(QStringLiteral("GaitCandidate"));
    // The candidate must come first: changePet takes front() for the candidate and every later
    // entry for the accepted pair.
    const QList<std::pair<QString, QString>> pets{
        {candidateID, QStringLiteral("zell")}, {QStringLiteral("tamba"), QStringLiteral("Tamba")},
        {QStringLiteral("wumi"), QStringLiteral("Wumi")}};
    std::vector<std::shared_ptr<const ReviewPet>> loaded;
    // All or nothing: the first pet that throws shows an alert, the pets loaded so far are
    // discarded and m_allPets stays as it was.
    try {
        for (const auto &[id, name] : pets)
            loaded.push_back(std::make_shared<const ReviewPet>(ReviewPet::load(id, name, folder)));
    } catch (const GaitPreviewError &error) {
        Alerts::run(Alerts::Alert{Alerts::Style::Warning, loadFailure, error.description(), {}});
        return false;
    }
    m_allPets = std::move(loaded);
    return true;
}

void LocalGaitController::buildWindow()
{
    // The close callback holds a QPointer, so a window that outlives the controller calls into
    // nothing.
    const QPointer<LocalGaitController> self(this);
    m_window = std::make_unique<ToolWindow>([self] {
        if (self)
            self->windowWillClose();
    });
    m_window->setObjectName(QStringLiteral("gaitReviewWindow"));
    m_window->setWindowTitle(windowTitle);
    m_window->setFixedSize(windowWidth, windowHeight);
    m_window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    addControls(m_window.get());
    // The view is given m_state and the same uptime clock and is parented to the window, which
    // deletes it; m_view is a plain pointer that cleanup clears.
    m_view = new ReviewGaitView(m_state, ReviewGaitView::Place::window, m_options.uptime, m_window.get());
    m_view->setGeometry(frameFromBottom(0, 85, 1080, 510));
    syncControls();
    // Centred on the primary screen's available area; without a primary screen the window keeps
    // its default position.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - QPoint(windowWidth / 2, windowHeight / 2));
}

void LocalGaitController::addControls(QWidget *content)
{
    const auto label = [content](const QString &text, const QRect &frame) {
        auto *label = new QLabel(text, content);
        label->setGeometry(frame);
        return label;
    };
    m_controls.heading = label(candidateHeading, frameFromBottom(26, 681, 720, 38));
    QFont headingFont = m_controls.heading->font();
    headingFont.setPixelSize(26);
    headingFont.setWeight(QFont::DemiBold);
    m_controls.heading->setFont(headingFont);
    QLabel *subtitle = label(QStringLiteral("10 月 14 日 · 散步与奔跑分别绘制 · 左右方向与深浅背景对照"),
                             frameFromBottom(28, 651, 730, 25));
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, secondaryText());
    subtitle->setPalette(secondary);
    m_controls.status = label(QString(), frameFromBottom(28, 24, 1020, 46));
    m_controls.status->setWordWrap(true);
    m_controls.status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_controls.status->setPalette(secondary);

    // Handlers are wired to activated, which Qt emits only for a user's choice, so the
    // setCurrentIndex calls in syncControls and applyAuditCase do not trigger them.
    const auto popUp = [this, content](const QStringList &items, const QRect &frame, void (LocalGaitController::*action)()) {
        auto *box = new QComboBox(content);
        box->addItems(items);
        box->setGeometry(frame);
        connect(box, &QComboBox::activated, this, action);
        return box;
    };
    // Item order carries meaning: pet 0 is the candidate and 1 the pair, action 0 is walk, sizes
    // follow sizeChoices, and rate 0 is normal speed.
    m_controls.petChoice = popUp({QStringLiteral("zell · 待验收"), QStringLiteral("Tamba、Wumi · 走跑已验收")},
                                 frameFromBottom(780, 663, 270, 32), &LocalGaitController::changePet);
    m_controls.actions = popUp({QStringLiteral("散步"), QStringLiteral("奔跑")}, frameFromBottom(26, 608, 110, 32),
                               &LocalGaitController::changeAction);
    m_controls.sizes = popUp({QStringLiteral("小 · 110"), QStringLiteral("中 · 200"), QStringLiteral("大 · 260")},
                             frameFromBottom(144, 608, 118, 32), &LocalGaitController::changeSize);
    m_controls.rates = popUp({QStringLiteral("正常速度"), QStringLiteral("慢放 ¼")}, frameFromBottom(270, 608, 112, 32),
                             &LocalGaitController::changeRate);

    const auto button = [this, content](const QString &title, const QRect &frame, void (LocalGaitController::*action)()) {
        auto *button = new QPushButton(title, content);
        button->setGeometry(frame);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        return button;
    };
    m_controls.pauseButton = button(pauseTitle, frameFromBottom(392, 608, 65, 32), &LocalGaitController::togglePause);
    m_controls.stepButton = button(QStringLiteral("下一帧"), frameFromBottom(465, 608, 78, 32), &LocalGaitController::step);
    m_controls.flipButton = button(QStringLiteral("换方向"), frameFromBottom(551, 608, 78, 32), &LocalGaitController::flip);
    m_controls.travelButton = button(inPlaceTitle, frameFromBottom(637, 608, 78, 32), &LocalGaitController::toggleTravel);
    m_controls.desktopButton =
        button(desktopTitle, frameFromBottom(723, 608, 102, 32), &LocalGaitController::toggleDesktop);
    m_controls.saveButton = button(QStringLiteral("保存检查"), frameFromBottom(833, 608, 96, 32), &LocalGaitController::save);
}

// A new window shows the choices the state holds (the defaults at first).
void LocalGaitController::syncControls()
{
    // The pet pop-up shows the candidate when no pets are set, matching the heading rule below.
    m_controls.petChoice->setCurrentIndex(!m_state.pets.empty() && m_state.pets.front()->id != candidateID ? 1 : 0);
    m_controls.actions->setCurrentIndex(m_state.action == QLatin1String("walk") ? 0 : 1);
    m_controls.sizes->setCurrentIndex(sizeItem(m_state.size));
    // Only a speed of exactly 1 shows normal; any other speed shows the quarter-speed item.
    m_controls.rates->setCurrentIndex(m_state.speed == 1 ? 0 : 1);
    m_controls.pauseButton->setText(m_state.paused ? playTitle : pauseTitle);
    // The travel button names the mode it switches to: the in-place title while travelling, the
    // travel title while in place.
    m_controls.travelButton->setText(m_state.travel ? inPlaceTitle : travelTitle);
    m_controls.heading->setText(m_state.pets.empty() || m_state.pets.front()->id == candidateID ? candidateHeading
                                                                                                  : acceptedHeading);
    m_controls.status->setText(reviewNote());
}

void LocalGaitController::redraw()
{
    if (m_view)
        m_view->update();
    // The overlay outline is refreshed only after the desktop view has been asked to redraw, and
    // only while that view exists.
    if (m_desktopView) {
        m_desktopView->update();
        updateOverlayOutline();
    }
}

void LocalGaitController::updateOverlayOutline()
{
    QList<QRect> outline = m_desktopView->outline();
    // The overlay is told only when the outline changed, so an unchanged outline costs nothing per
    // tick.
    if (outline == m_overlayOutline)
        return;
    m_overlayOutline = std::move(outline);
    m_overlay->setOutlineRects(m_overlayOutline);
}

// ---- Controls ----

void LocalGaitController::changePet()
{
    // Changing pet during an audit ends it: the current segment is snapshotted and the audit
    // report written.
    if (m_audit)
        endAudit();
    if (m_allPets.empty())
        return;
    // Without a pet pop-up (no window) the else branch runs and the accepted pair is shown.
    if (m_controls.petChoice && m_controls.petChoice->currentIndex() == 0)
        m_state.pets = {m_allPets.front()};
    else
        m_state.pets.assign(m_allPets.begin() + 1, m_allPets.end());
    if (m_controls.heading) {
        // front() has a pet here because m_allPets holds all three loaded pets, so both branches
        // leave the list non-empty.
        m_controls.heading->setText(m_state.pets.front()->id == candidateID ? candidateHeading : acceptedHeading);
        m_controls.status->setText(reviewNote());
    }
    m_state.reset(now());
    redraw();
}

void LocalGaitController::changeAction()
{
    // The segment just played is recorded before the action changes, so walk and run are measured
    // separately.
    snapshot();
    m_state.action = m_controls.actions->currentIndex() == 0 ? QStringLiteral("walk") : QStringLiteral("run");
    m_state.reset(now());
    // A new action always starts playing, even if playback was paused.
    m_state.paused = false;
    m_controls.pauseButton->setText(pauseTitle);
    redraw();
}

void LocalGaitController::changeSize()
{
    // The index is clamped, so no selection (-1) picks 110 and nothing beyond the third choice can
    // be read.
    m_state.size = sizeChoices[qBound(0, m_controls.sizes->currentIndex(), 2)];
    redraw();
}

void LocalGaitController::changeRate()
{
    // Normal speed is 1 and slow motion is 0.25; the clock is rebased rather than reset, as on
    // resuming from pause.
    m_state.speed = m_controls.rates->currentIndex() == 0 ? 1 : 0.25;
    m_state.rebase(now());
}

void LocalGaitController::togglePause()
{
    m_state.paused = !m_state.paused;
    m_controls.pauseButton->setText(m_state.paused ? playTitle : pauseTitle);
    // On resuming, the clock is rebased at now and the last draw and last index (-1) are cleared,
    // so the next draw is not compared with one from before the pause.
    if (!m_state.paused) {
        m_state.rebase(now());
        m_state.lastDraw.reset();
        m_state.lastIndex = -1;
    }
}

void LocalGaitController::step()
{
    m_state.stepFrame();
    // After a single step the pause button offers play.
    m_controls.pauseButton->setText(playTitle);
    redraw();
}

void LocalGaitController::flip()
{
    // Direction only changes sign, so -1 and 1 swap.
    m_state.direction = -m_state.direction;
    redraw();
}

void LocalGaitController::toggleTravel()
{
    m_state.travel = !m_state.travel;
    m_controls.travelButton->setText(m_state.travel ? inPlaceTitle : travelTitle);
    redraw();
}

void LocalGaitController::toggleDesktop()
{
    // A second press removes the overlay; the desktop view belonged to it, so its pointer and the
    // cached outline are cleared too.
    if (m_overlay) {
        m_overlay.reset();
        m_desktopView = nullptr;
        m_overlayOutline.clear();
        if (m_controls.desktopButton)
            m_controls.desktopButton->setText(desktopTitle);
        return;
    }
    // The overlay goes on the window's screen, or the primary one; with neither, nothing is shown.
    QScreen *screen = m_window && m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_overlay = std::make_unique<FloatingPanel>();
    m_overlay->setObjectName(QStringLiteral("gaitReviewOverlay"));
    m_overlay->setGeometry(screen->availableGeometry());
    // The overlay is set to ignore mouse events, and the desktop view fills it in the overlay's
    // own coordinates from (0, 0).
    m_overlay->setIgnoresMouseEvents(true);
    m_desktopView = new ReviewGaitView(m_state, ReviewGaitView::Place::desktop, m_options.uptime, m_overlay.get());
    m_desktopView->setGeometry(QRect(QPoint(0, 0), screen->availableGeometry().size()));
    // The first outline is handed over at once, so the overlay starts with the right outline
    // before any tick.
    m_overlayOutline = m_desktopView->outline();
    m_overlay->setOutlineRects(m_overlayOutline);
    m_overlay->show();
    m_overlay->raise();
    m_controls.desktopButton->setText(takeBackTitle);
}

void LocalGaitController::save()
{
    // Saving snapshots the current segment first, so the report includes it.
    snapshot();
    writeReport();
    m_controls.status->setText(saved);
}

// ---- Clock ----

bool LocalGaitController::inFront() const
{
    // In front means the application is active and the window has a native handle that is exposed;
    // a hidden or minimised window fails.
    return QGuiApplication::applicationState() == Qt::ApplicationActive && m_window && m_window->windowHandle()
        && m_window->windowHandle()->isExposed();
}

void LocalGaitController::tick()
{
    // One uptime reading serves both recording and advancing, so they agree on the tick's time.
    const double uptime = now();
    // While an audit waits for the front nothing is recorded; the first tick in front applies the
    // current case and returns, so that case starts on the following tick.
    if (m_audit && !m_auditReady) {
        if (!inFront())
            return;
        m_auditReady = true;
        applyAuditCase();
        return;
    }
    // Ticks are recorded even while paused; only advancing and redrawing stop.
    m_state.recordTick(uptime);
    if (!m_state.paused) {
        m_state.advance(uptime);
        redraw();
    }
    if (m_audit)
        auditStep();
}

void LocalGaitController::windowWillClose()
{
    // Outside an audit, closing records the segment and writes the review report; during an audit
    // the audit report is left for the audit's end.
    if (!m_audit) {
        snapshot();
        writeReport();
    }
    cleanup();
}

void LocalGaitController::cleanup()
{
    // The overlay is removed through toggleDesktop so its pointers, outline and button title are
    // reset the same way as a user's press.
    if (m_overlay)
        toggleDesktop();
    m_timer.stop();
    if (m_window) {
        m_window->hide();
        // The window may be closing right now, inside its own event handler.
        m_window.release()->deleteLater();
    }
    // The view went with the window, and the controls are forgotten at once since the deferred
    // deletion may not have run yet; reports, loaded pets and audit progress stay.
    m_view = nullptr;
    m_controls = Controls{};
    m_state.pets.clear();
}

// ---- Audit and reports ----

void LocalGaitController::snapshot()
{
    // Each snapshot carries whether the application was active and whether the window was exposed
    // at that moment.
    m_reports.append(GaitReviewReport::snapshot(m_state, QGuiApplication::applicationState() == Qt::ApplicationActive,
                                                m_window && m_window->windowHandle()
                                                    && m_window->windowHandle()->isExposed()));
}

void LocalGaitController::writeReport()
{
    GaitReviewReport::Ending ending;
    // Records whether the audit ever got to start with the window in front.
    ending.auditStartedForeground = m_auditReady;
    ending.displayActive = DisplayState::main().isActive();
    ending.applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    ending.completedAt = QDateTime::currentDateTimeUtc();
    // An audit writes the audit file, otherwise the review file; at the end of an audit m_audit is
    // still set here, so the audit file is used.
    const QString name = m_audit ? GaitReviewReport::auditFileName : GaitReviewReport::reviewFileName;
    // A report that cannot be written is lost; the snapshots go into the next one.
    GaitReviewReport::write(GaitReviewReport::document(m_reports, ending), reportFolder(), name);
    // The signal fires whether or not the write succeeded.
    emit reportWritten(QDir(reportFolder()).filePath(name));
}

void LocalGaitController::applyAuditCase()
{
    const QList<AuditCase> &cases = auditCases();
    // The step is clamped into the list, so a step past the end replays the last case.
    const AuditCase &audit = cases.at(qBound(0, m_auditStep, int(cases.size()) - 1));
    m_state.action = audit.action;
    m_state.size = audit.size;
    m_state.direction = audit.direction;
    // Every case runs at normal speed and from a fresh clock, whatever rate was chosen before.
    m_state.speed = 1;
    m_state.reset(now());
    // Controls are only updated while a window exists; with m_auditStep 0 the status reads 1/12.
    if (m_controls.status) {
        m_controls.status->setText(QStringLiteral("本地绘制检查 %1/%2：每个场景至少五周期。计时不代表自然度批准。")
                                       .arg(m_auditStep + 1)
                                       .arg(cases.size()));
        m_controls.actions->setCurrentIndex(audit.action == QLatin1String("walk") ? 0 : 1);
        m_controls.sizes->setCurrentIndex(sizeItem(audit.size));
    }
}

void LocalGaitController::auditStep()
{
    const ReviewClip *clip = m_state.clip();
    // A case ends only once playback time reaches 5.2 cycles of its clip; with a 0.8 s cycle that
    // is 4.16 s. Without a clip it keeps waiting.
    if (!clip || m_state.time < auditCycles * clip->cycleSeconds())
        return;
    snapshot();
    ++m_auditStep;
    if (m_auditStep < int(auditCases().size())) {
        applyAuditCase();
        return;
    }
    // After the twelfth case the audit report is written with every snapshot and audit mode ends.
    writeReport();
    m_audit = false;
    if (m_controls.status)
        m_controls.status->setText(auditDone);
}

void LocalGaitController::endAudit()
{
    // Ending early still records the case that was playing and writes the audit report.
    snapshot();
    writeReport();
    m_audit = false;
}

} // namespace pebbo
