#pragma once

#include "tools/review_state.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace pebbo {

class FloatingPanel;
class ReviewGaitView;

// The gait review window: a candidate cat's walk and run ("zell") or the accepted pair's ("tamba",
// "wumi"), at three sizes, both ways, on a light and a dark panel, in place or travelling, and mirrored
// onto the desktop if wanted. It measures how its view draws the playback and writes review reports;
// with "--audit" on the command line it plays twelve fixed cases once the window is in front and writes
// the audit report. It reads its sheets from the resource folder's "GaitCandidate" only.
class LocalGaitController : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The bundle's resource folder.
        QString resources;
        // The process's command line.
        QStringList arguments;
        // Where reports go; "VelkoGaitPreview" in the user's data folder when empty.
        QString reportFolder;
        // Uptime seconds; the system's by default.
        std::function<double()> uptime;
        // Off in tests that call tick() themselves.
        bool runsClock = true;
    };

    struct AuditCase {
        QString action;
        double size = 0;
        double direction = 0;
    };

    // The pop-ups, buttons and labels of the open window.
    struct Controls {
        QPointer<QComboBox> petChoice;
        QPointer<QComboBox> actions;
        QPointer<QComboBox> sizes;
        QPointer<QComboBox> rates;
        QPointer<QPushButton> pauseButton;
        QPointer<QPushButton> stepButton;
        QPointer<QPushButton> flipButton;
        QPointer<QPushButton> travelButton;
        QPointer<QPushButton> desktopButton;
        QPointer<QPushButton> saveButton;
        QPointer<QLabel> heading;
        QPointer<QLabel> status;
    };

    static inline const QString auditFlag = QStringLiteral("--audit");
    static inline const QString candidateID = QStringLiteral("zell");
    static inline const QString loadFailure = QStringLiteral("步态素材未能载入");
    static inline const QString waitingForFront = QStringLiteral("等待验收窗口位于前台，再开始十二组绘制检查。");
    static inline const QString auditDone =
        QStringLiteral("十二组播放检查已记录。自然度仍请目视验收；正式版与线上素材未更新。");
    static inline const QString saved =
        QStringLiteral("检查记录已保存在本机。尚未替你确认自然度，正式版与线上素材保持原样。");
    static constexpr int tickIntervalMs = 16;
    static constexpr double auditCycles = 5.2;
    static const QList<AuditCase> &auditCases();

    explicit LocalGaitController(Options options, QObject *parent = nullptr);
    ~LocalGaitController() override;

    // Shows the window for the candidate ("zell") or, for any other id, the accepted pair.
    void open(const QString &pet);
    // Closes the window and the overlay and stops the clock; the reports and the audit stay.
    void cleanup();

    // ---- The window's controls ----
    void changePet();
    void changeAction();
    void changeSize();
    void changeRate();
    void togglePause();
    void step();
    void flip();
    void toggleTravel();
    void toggleDesktop();
    void save();

    // One step of the clock.
    void tick();

    ReviewState &state() { return m_state; }
    QWidget *window() const;
    ReviewGaitView *view() const { return m_view; }
    FloatingPanel *overlay() const { return m_overlay.get(); }
    const Controls &controls() const { return m_controls; }
    const QJsonArray &reports() const { return m_reports; }
    bool auditing() const { return m_audit; }
    bool auditReady() const { return m_auditReady; }
    int auditStep() const { return m_auditStep; }
    QString reportFolder() const;
    // The note below the playback for the pets shown.
    QString reviewNote() const;

signals:
    // A report file was written (or its writing failed) with all snapshots so far.
    void reportWritten(const QString &path);

private:
    bool loadPets();
    void buildWindow();
    void addControls(QWidget *content);
    void windowWillClose();
    void redraw();
    bool inFront() const;
    void snapshot();
    void writeReport();
    void applyAuditCase();
    void auditStep();
    void endAudit();
    void updateOverlayOutline();
    void syncControls();
    double now() const;

    Options m_options;
    ReviewState m_state;
    std::unique_ptr<QWidget> m_window;
    ReviewGaitView *m_view = nullptr;
    std::unique_ptr<FloatingPanel> m_overlay;
    ReviewGaitView *m_desktopView = nullptr;
    QTimer m_timer;
    Controls m_controls;
    std::vector<std::shared_ptr<const ReviewPet>> m_allPets;
    QJsonArray m_reports;
    int m_auditStep = 0;
    bool m_auditReady = false;
    bool m_audit = false;
    QList<QRect> m_overlayOutline;
};

} // namespace pebbo
