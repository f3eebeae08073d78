/*
 * Drives one live desktop pet through a fixed sequence of speech steps and records a pass flag for
 * each under a fixed key. A Restore object snapshots the store's speech setting and the pet's size
 * before the first write and puts them back in its destructor, so the same clean-up runs on a
 * normal return and when a picture write or the read of "personal.json" throws. Clicks are mouse
 * releases delivered synchronously and followed by a repaint, and the pet only advances when
 * `tick` is called here. The long-phrase step renders the canvas at two sizes into PNGs under
 * `root`. The last step saves the store and decodes the saved file to compare it with what was
 * written.
 */
#include "checks/nest/pet_speech_check.h"

#include "checks/local/check_files.h"
#include "checks/nest/nest_check_error.h"
#include "core/local_state.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "store/pet_store.h"
#include "store/private_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>

#include <cmath>

namespace pebbo::PetSpeechCheck {

namespace {

// Each step replaces the whole speech setting with one holding exactly this one phrase, so no
// phrase from the owner's own list can be picked during the check.
PetSpeechSettings settingsWith(bool enabled, bool includeBasic, const PetPhrase &phrase)
{
    PetSpeechSettings settings;
    settings.enabled = enabled;
    settings.includeBasic = includeBasic;
    settings.phrases = {phrase};
    return settings;
}

void writeSpeech(PetStore &store, const std::optional<PetSpeechSettings> &speech)
{
    // The optional is assigned as a whole, so restoring an absent setting writes nullopt back
    // rather than an empty setting.
    store.updateSettings([&speech](PetSettings &settings) { settings.speech = speech; });
}

QByteArray readPersonal(const QString &root)
{
    QFile file(QDir(root).filePath(QStringLiteral("personal.json")));
    if (!file.open(QIODevice::ReadOnly))
        throw NestCheckFileError(file.errorString());
    // The read stops at PetStore::maximumFileBytes, so a larger file reaches the decoder truncated
    // to that prefix.
    const QByteArray bytes = file.read(PetStore::maximumFileBytes);
    // A successful open does not cover read failures; those only show up through error().
    if (file.error() != QFileDevice::NoError)
        throw NestCheckFileError(file.errorString());
    return bytes;
}

// Puts back what the check changed, however it ends.
class Restore {
public:
    // Both pointers are QPointers, so if the pet or the store is destroyed first, the destructor
    // skips that part instead of touching a dead object.
    Restore(NestDesktopPet &pet, PetStore &store)
        : m_pet(&pet)
        , m_store(&store)
        , m_speech(store.settings().speech)
        , m_size(pet.size())
    {
    }
    ~Restore()
    {
        // The store is restored on its own, so the speech setting comes back even when the pet is
        // already gone.
        if (m_store)
            writeSpeech(*m_store, m_speech);
        if (!m_pet)
            return;
        m_pet->setSize(m_size);
        m_pet->setGuestUntil(std::nullopt);
        m_pet->clearSpokenLine();
        // Nothing else ticks the pet during the check, so the sitting pose is applied here by an
        // explicit tick.
        m_pet->perform(QStringLiteral("sit"), false);
        m_pet->tick();
    }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

private:
    QPointer<NestDesktopPet> m_pet;
    QPointer<PetStore> m_store;
    std::optional<PetSpeechSettings> m_speech;
    double m_size = 0;
};

// Any of the three reaction actions counts as the click animation.
bool isReaction(const QString &action)
{
    return action == QLatin1String("belly") || action == QLatin1String("wave") || action == QLatin1String("paw");
}

} // namespace

QString longPhrase()
{
    return QStringLiteral("一起慢慢来，").repeated(12);
}

QString pictureName(const QString &manifestName, double size)
{
    QString name = manifestName;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            (i == 0 && c == QLatin1Char('.')))
            name[i] = QLatin1Char('_');
    }
    // The size is rounded, so 110.0 gives "speech-<name>-110.png". A name "../x" becomes "_._x":
    // the leading dot and the slash are replaced, and the inner dot is kept.
    return QStringLiteral("speech-%1-%2.png").arg(name).arg(qint64(std::lround(size)));
}

void click(NestPetCanvas &canvas, QPointF viewPoint)
{
    // The view point is y-up and the widget is y-down. With a canvas 300 high, view (40, 250)
    // becomes local (40, 50).
    const QPointF local(viewPoint.x(), canvas.height() - viewPoint.y());
    // Only a release is sent, with no press before it.
    QMouseEvent release(QEvent::MouseButtonRelease, local, canvas.mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent runs the canvas handler before returning, so the result can be read at once
    // without the event loop.
    QCoreApplication::sendEvent(&canvas, &release);
    canvas.repaint();
}

QMap<QString, bool> run(const NestAppDelegate &delegate, NestDesktopPet &pet, const QString &root)
{
    // All three conditions must hold. Otherwise the overload below gets false and returns an empty
    // map.
    const bool allowed = delegate.smoke() && delegate.hasConfiguration() && delegate.config().development;
    return run(allowed, pet, root);
}

QMap<QString, bool> run(bool allowed, NestDesktopPet &pet, const QString &root)
{
    QMap<QString, bool> results;
    PetStore *store = pet.store();
    // This return comes before Restore exists, so a refused or storeless run changes nothing.
    if (!allowed || !store)
        return results;
    NestPetCanvas &canvas = *pet.canvas();
    // Restore is built before the first write, so its snapshot holds the owner's settings and not
    // a check value.
    const Restore restore(pet, *store);
    const PetPhrase own(privatePhrase);

    // includeBasic is false and the owner's phrase is the only phrase, so the click is expected to
    // say exactly that phrase.
    writeSpeech(*store, settingsWith(true, false, own));
    pet.perform(QStringLiteral("sit"), false);
    pet.tick();
    canvas.repaint();

    click(canvas, canvas.dogRect().center());
    // The bubble is read after the click and repaint. An empty rect fails the first result.
    const QRectF bubble = canvas.speechRect();
    results.insert(QStringLiteral("clickAndAnimation"),
                   pet.spokenLine() == own.text && isReaction(pet.action()) && !bubble.isEmpty());
    results.insert(QStringLiteral("bubbleInteractive"), canvas.interactive(bubble.center()));

    click(canvas, bubble.center());
    results.insert(QStringLiteral("dismiss"), !pet.spokenLine());

    // Dragging is set before the release so that this release acts as the end of a drag. The
    // result also requires the canvas to clear the dragging flag.
    canvas.setDragging(true);
    click(canvas, canvas.dogRect().center());
    results.insert(QStringLiteral("dragDoesNotTalk"), !pet.spokenLine() && !canvas.dragging());

    pet.saySomething();
    // An expiry of 0 lies in the past, so the next tick should remove the line.
    pet.setSpeechUntil(0);
    pet.tick();
    results.insert(QStringLiteral("expires"), !pet.spokenLine());

    writeSpeech(*store, settingsWith(false, false, own));
    pet.saySomething();
    results.insert(QStringLiteral("disabled"), !pet.spokenLine());

    writeSpeech(*store, settingsWith(true, true, own));
    // includeBasic is now true, so other lines are available, and a guest window 60 clock units
    // long is open. The pet must speak, but not the private phrase.
    pet.setGuestUntil(store->clock().now() + 60);
    pet.saySomething();
    results.insert(QStringLiteral("guestExcludesPrivatePhrases"), pet.spokenLine() && *pet.spokenLine() != own.text);
    // The guest window is closed again so that the long-text steps below run as the owner.
    pet.setGuestUntil(std::nullopt);

    const PetSpeechSettings longSettings = settingsWith(true, false, PetPhrase(longPhrase()));
    writeSpeech(*store, longSettings);
    // The smallest and the largest size give the keys "longTextFits110" and "longTextFits260".
    for (const double size : {110.0, 260.0}) {
        pet.setSize(size);
        pet.saySomething();
        canvas.repaint();
        const QRectF rect = canvas.speechRect();
        const QRectF bounds(0, 0, canvas.width(), canvas.height());
        // The bubble must lie wholly inside the canvas, be taller than 50 so that it wrapped, and
        // be at most 330 wide.
        results.insert(QStringLiteral("longTextFits%1").arg(qint64(size)),
                       !rect.isEmpty() && bounds.contains(rect) && rect.height() > 50 && rect.width() <= 330);
        const QByteArray png = CheckFiles::png(CheckFiles::render(&canvas));
        // An empty PNG is skipped. A failing write throws past this point, and Restore still runs.
        if (!png.isEmpty())
            PrivateFile::write(png, QDir(root).filePath(pictureName(pet.pack().ready.manifest.name, size)));
    }

    // The file is read from the store's own root, not from the check's `root`. The expected value
    // is the last setting written, `longSettings`.
    store->save();
    const LocalState saved = LocalState::decode(readPersonal(store->root()));
    results.insert(QStringLiteral("savedLocally"), saved.settings.speech == longSettings);
    return results;
}

} // namespace pebbo::PetSpeechCheck
