// The social features' cards on a real X11 display, for the card script and the captures:
//   nest_social_x11 cards PACKS WORK LOG    three invitation cards and a letter card over a pet; every
//                                           answer, put-off and keep writes a line to LOG
//   nest_social_x11 tour PACKS WORK SHOTS   captures: stacked invitations, a letter card collapsed,
//                                           expanded and with its error line, a notice bubble, the
//                                           speech page with phrases and a red counter
// PACKS is the folder of generated pack folders; WORK a scratch folder (the store's data, pack files).
#include "dev_packs.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_head_letter.h"
#include "nest-desktop/nest_head_letter_view.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_release_notices.h"
#include "nest-desktop/nest_speech_settings_view.h"
#include "nest-desktop/nest_visit_invitation.h"
#include "platform/floating_panel.h"
#include "platform/screen_space.h"
#include "store/pet_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace pebbo;

namespace {

// A fixed 32-character account id. It is the owner of every invitation and the account of the
// release notice.
const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");

// Shared desktop state for both modes. `log` is opened only by `cards`; in `tour` it stays closed,
// so `write` does nothing there.
struct Desk {
    std::unique_ptr<PetStore> store;
    std::vector<std::unique_ptr<NestDesktopPet>> pets;
    NestSnapshot state;
    std::unique_ptr<NestDesktopVisits> visits;
    QFile log;

    void write(const QString &line)
    {
        if (!log.isOpen())
            return;
        // Flushing after each line lets a script that reads LOG see every line as soon as it is
        // written.
        log.write(line.toUtf8() + '\n');
        log.flush();
    }
};

NestPetRecord petRecord(const QString &id, const QString &name)
{
    NestPetRecord pet;
    pet.id = id;
    pet.name = name;
    pet.species = QStringLiteral("dog");
    pet.state = QStringLiteral("invited");
    return pet;
}

// Invitation ids are 32 copies of the character at `index` in "abc", and pet ids are 32 copies of
// the digit `'0' + index`. `hostName` is set only when a host name is given, so the second
// invitation shows none.
NestVisitRecord invitation(int index, const QString &host, const QStringList &names)
{
    NestVisitRecord visit;
    visit.id = QString(32, QLatin1Char("abc"[index]));
    visit.host = QStringLiteral("friend");
    visit.owner = account;
    visit.state = QStringLiteral("pending");
    visit.expires = 4102444800;
    for (const QString &name : names)
        visit.pets.append(petRecord(QString(32, QLatin1Char('0' + index)), name));
    if (!host.isEmpty())
        visit.hostName = host;
    return visit;
}

// Opens the store under WORK/data, with sleep observation off and a fixed random seed, and turns
// off wander, idle behaviour and health. It then places two decoded packs 700 px apart near the
// top of the main screen's visible frame, with seeds 11 and 12. The visits' `quiet` hook follows
// the store's do-not-disturb setting.
void openDesk(Desk &desk, const QString &packs, const QString &work)
{
    PetStoreOptions options;
    options.observeSleep = false;
    options.randomSeed = 5;
    desk.store = std::make_unique<PetStore>(QDir(work).filePath(QStringLiteral("data")), true,
                                            PetStore::TelemetryTransport(), options);
    desk.store->updateSettings([](PetSettings &s) {
        s.wander = false;
        s.idleBehavior = false;
        s.health = false;
    });
    const NestDecodedPack pebbo = testing::decodeDevPack(packs, QStringLiteral("pebbo"), QStringLiteral("natural"), work);
    const NestDecodedPack zell = testing::decodeDevPack(packs, QStringLiteral("zell"), QStringLiteral("natural"), work);
    const QRectF visible = ScreenSpace::current().mainScreen()->visibleFrame;
    int index = 0;
    for (const NestDecodedPack *pack : {&pebbo, &zell}) {
        NestDesktopPet::Options petOptions;
        petOptions.randomSeed = 11 + index;
        desk.pets.push_back(std::make_unique<NestDesktopPet>(
            *pack, desk.store.get(), QPointF(visible.left() + 300 + 700 * index, visible.top() + 12), 200, petOptions));
        ++index;
    }
    desk.state.account.id = account;
    NestDesktopVisits::Hooks hooks;
    hooks.state = [&desk]() -> const NestSnapshot * { return &desk.state; };
    hooks.quiet = [&desk] { return desk.store->settings().dnd; };
    desk.visits = std::make_unique<NestDesktopVisits>(hooks);
}

// The third invitation is shown while do-not-disturb is on, so the cards and captures include how
// a quiet invitation appears. Do-not-disturb is turned off again afterwards.
void showInvitations(Desk &desk)
{
    desk.visits->showInvitation(invitation(0, QStringLiteral("阿树"), {QStringLiteral("豆豆")}));
    desk.visits->showInvitation(invitation(1, QString(), {QStringLiteral("团子"), QStringLiteral("小满的猫")}));
    desk.store->updateSettings([](PetSettings &s) { s.dnd = true; });
    desk.visits->showInvitation(invitation(2, QStringLiteral("一位名字很长很长的朋友"), {QStringLiteral("布丁")}));
    desk.store->updateSettings([](PetSettings &s) { s.dnd = false; });
}

// A fixed letter id, creation time and sender; only the body varies between cards.
NestLetterRecord letter(const QString &body)
{
    NestLetterRecord record;
    record.id = QStringLiteral("1111111111111111aaaaaaaaaaaaaaaa");
    record.created = 1700000000;
    record.body = body;
    record.senderName = QStringLiteral("阿树");
    return record;
}

const QString longLetter = QStringLiteral(
    "豆豆今天在我家玩得很开心，追着毛线球跑了一下午，还和我们家的猫咪一起晒太阳。"
    "它吃了两块小饼干，睡午觉的时候打了个小呼噜。下次天气好的时候，再带它来玩吧！");

// `desk` is static because the captureless lambdas below refer to it, and it must live for the
// whole event loop. `desk.visits` is replaced by one whose login hook returns none. The keep
// callback logs "keep ID" and then reports failure, so the card shows its error line.
int cards(const QString &packs, const QString &work, const QString &logPath)
{
    static Desk desk;
    desk.log.setFileName(logPath);
    desk.log.open(QIODevice::WriteOnly | QIODevice::Append);
    openDesk(desk, packs, work);
    NestDesktopVisits::Hooks hooks;
    hooks.state = [] { return &desk.state; };
    hooks.login = [] { return std::optional<NestLogin>(); };
    desk.visits = std::make_unique<NestDesktopVisits>(hooks);
    showInvitations(desk);
    NestDesktopPet &pebbo = *desk.pets.at(0);
    pebbo.setLetterCard(NestHeadLetter::open(&pebbo, letter(QStringLiteral("谢谢你来玩！")), false,
                                             [](QString id) -> Task<bool> {
                                                 desk.write(QStringLiteral("keep ") + id);
                                                 co_return false;
                                             }));
    // Every second: which cards are open, so the script sees a put-off card go.
    static QTimer report;
    // Each tick writes "open" with the comma-joined ids of the open invitation cards, then
    // "letter" followed by the card's error, or "-" when there is no card or no error.
    QObject::connect(&report, &QTimer::timeout, &report, [] {
        desk.write(QStringLiteral("open ") + desk.visits->openIDs().join(QLatin1Char(',')));
        const auto card = std::dynamic_pointer_cast<NestHeadLetter>(desk.pets.at(0)->letterCard());
        desk.write(QStringLiteral("letter ") + (card && card->error() ? *card->error() : QStringLiteral("-")));
    });
    // The timer interval is 200 ms.
    report.start(200);
    // "ready" is written last, after every card is up, so the script can start clicking.
    desk.write(QStringLiteral("ready"));
    return qApp->exec();
}

// One capture after another: each step sets the desktop up, waits, and saves a picture.
class Tour : public QObject {
public:
    // One capture step. When `widget` is set it is grabbed itself. Otherwise the primary screen is
    // grabbed and cut to `area`, if given. `waitMs` is how long the set-up gets to settle before
    // the capture.
    struct Step {
        QString name;
        std::function<void()> setUp;
        // The part of the screen to keep (Qt coordinates); the whole screen when empty, or the widget.
        std::function<QRect()> area;
        QWidget *widget = nullptr;
        int waitMs = 700;
    };

    Tour(QString shots, QList<Step> steps)
        : m_shots(std::move(shots))
        , m_steps(std::move(steps))
    {
    }

    // Runs the current step's set-up, then captures after `waitMs`. `m_index` advances only inside
    // the timer callback, so the step stays current while it waits. After the last step the
    // application quits. Each picture is saved as NAME.png in the shots folder, and "shot NAME" is
    // printed and flushed so a caller can follow progress.
    void next()
    {
        if (m_index >= m_steps.size()) {
            qApp->quit();
            return;
        }
        m_steps.at(m_index).setUp();
        QTimer::singleShot(m_steps.at(m_index).waitMs, this, [this] {
            const Step &done = m_steps.at(m_index++);
            QPixmap picture;
            if (done.widget) {
                picture = done.widget->grab();
            } else {
                const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
                picture = done.area ? screen.copy(done.area()) : screen;
            }
            picture.save(QDir(m_shots).filePath(done.name + QStringLiteral(".png")));
            std::printf("shot %s\n", qPrintable(done.name));
            std::fflush(stdout);
            next();
        });
    }

private:
    QString m_shots;
    QList<Step> m_steps;
    qsizetype m_index = 0;
};

// Statics hold everything that captureless lambdas or the long-lived `Tour` touch. The steps run
// in list order, and each builds on the one before: the letter card opened in one step is
// expanded, collapsed and marked read by the next ones.
int tour(const QString &packs, const QString &work, const QString &shots)
{
    static Desk desk;
    openDesk(desk, packs, work);
    NestDesktopPet &pebbo = *desk.pets.at(0);
    NestDesktopPet &zell = *desk.pets.at(1);
    // The capture area is the pet's panel frame converted to Qt coordinates, widened by 120 px on
    // each side and by 200 px above, to include the card over the pet.
    const auto aroundPet = [&pebbo] {
        const QRectF frame = ScreenSpace::current().toQt(pebbo.panelFrame());
        return frame.toAlignedRect().adjusted(-120, -200, 120, 0);
    };
    // With `fails` set, the keep callback returns false, so marking the card read leaves it with
    // its error line.
    const auto openLetter = [&pebbo](const QString &body, bool fails) {
        pebbo.setLetterCard(NestHeadLetter::open(&pebbo, letter(body), false, [fails](QString) -> Task<bool> {
            co_return !fails;
        }));
    };
    // Notices are built with version "0.7.0" and build "70". The received notice carries "0.7.1"
    // and "71", so it is newer than the running version. The hooks give the account, the store and
    // both desktop pets; the rest are left empty.
    static NestReleaseNotices notices(QStringLiteral("0.7.0"), QStringLiteral("70"),
                                      NestReleaseNotices::Hooks{[] { return std::optional<QString>(account); },
                                                                [] { return desk.store.get(); },
                                                                [] {
                                                                    QList<NestDesktopPet *> pets;
                                                                    for (const auto &pet : desk.pets)
                                                                        pets.append(pet.get());
                                                                    return pets;
                                                                },
                                                                {}, {}, {}, {}});
    static std::unique_ptr<QWidget> page;
    static NestSpeechSettingsView *speech = nullptr;
    QList<Tour::Step> steps{
        {QStringLiteral("invitations"), [&] { showInvitations(desk); }, {}},
        {QStringLiteral("letter-collapsed"),
         [&] {
             // Clears the invitation cards from the first step so they do not cover the letter
             // captures.
             desk.visits->clear();
             openLetter(longLetter, true);
         },
         aroundPet},
        {QStringLiteral("letter-expanded"),
         [&] { std::dynamic_pointer_cast<NestHeadLetter>(pebbo.letterCard())->toggleExpanded(); }, aroundPet},
        {QStringLiteral("letter-error"),
         [&] {
             auto card = std::dynamic_pointer_cast<NestHeadLetter>(pebbo.letterCard());
             // Collapses the card expanded in the previous step, then marks it read. Because its
             // keep callback fails, the card shows its error line.
             card->toggleExpanded();
             card->markRead();
         },
         aroundPet},
        {QStringLiteral("letter-short"), [&] { openLetter(QStringLiteral("谢谢你来玩！"), false); }, aroundPet},
        {QStringLiteral("notice-bubble"),
         [&] {
             // The letter is dismissed first so that no letter card is on pebbo while the notice
             // is received.
             pebbo.dismissLetter();
             QJsonObject notice{{QStringLiteral("id"), QStringLiteral("client:0.7.1:71")},
                                {QStringLiteral("kind"), QStringLiteral("client")},
                                {QStringLiteral("version"), QStringLiteral("0.7.1")},
                                {QStringLiteral("build"), QStringLiteral("71")}};
             notices.receive(QJsonObject{{QStringLiteral("accountId"), account}, {QStringLiteral("notice"), notice}});
         },
         [&] {
             // The notice goes to the free pet with the smaller id.
             NestDesktopPet &shown = zell.releaseHintLine() ? zell : pebbo;
             return ScreenSpace::current().toQt(shown.panelFrame()).toAlignedRect().adjusted(-120, -200, 120, 0);
         }},
        {QStringLiteral("speech-page"),
         [&] {
             desk.store->updateSettings([](PetSettings &s) {
                 PetSpeechSettings settings;
                 settings.setShareOnVisits(true);
                 for (const char *text : {"忙完这一点，就陪我玩吧。", "今天也要记得喝水哦。",
                                          "出门玩的时候，我会想你的。"})
                     settings.phrases.append(PetPhrase(QString::fromUtf8(text)));
                 s.speech = settings;
             });
             desk.store->setSpeechSyncMessage(QStringLiteral("已开启：下一次做客会携带主人语录。"));
             // Builds a standalone page around the speech view. It then opens the second phrase
             // for editing and fills the editor with 64 characters, past the 60-character limit,
             // so the counter shows its over-limit state. This step waits 900 ms.
             page = std::make_unique<QWidget>();
             page->setWindowTitle(QStringLiteral("宠物语录"));
             page->setAutoFillBackground(true);
             speech = new NestSpeechSettingsView(desk.store.get(), page.get());
             speech->move(24, 24);
             speech->resize(520, 640);
             page->resize(568, 700);
             page->show();
             speech->editButton(1)->click();
             speech->editor()->setPlainText(QString(64, QChar(0x6C6A)));
         },
         {}, nullptr, 900},
    };
    // Set after the list is built because `page` exists only once the step's set-up has run; the
    // lambda reads it at capture time.
    steps.last().area = [] { return page->frameGeometry(); };
    // Heap-allocated and never deleted, so it lives until the process exits. The first step starts
    // 800 ms after the event loop begins.
    static Tour *running = new Tour(shots, steps);
    QTimer::singleShot(800, running, [] { running->next(); });
    return qApp->exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Keeps the event loop running when a card or page window closes; only `Tour` or the script
    // ends the run.
    app.setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    try {
        // Each mode needs exactly four arguments after the program name. An exception while
        // setting up returns 1; any other argument list prints usage and returns 2.
        if (args.size() == 5 && args[1] == QLatin1String("cards"))
            return cards(args[2], args[3], args[4]);
        if (args.size() == 5 && args[1] == QLatin1String("tour"))
            return tour(args[2], args[3], args[4]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "nest_social_x11: %s\n", error.what());
        return 1;
    }
    std::fputs("usage: nest_social_x11 cards PACKS WORK LOG | tour PACKS WORK SHOTS\n", stderr);
    return 2;
}
