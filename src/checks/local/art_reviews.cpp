/*
 * Draws review pictures of the built-in outfits' art into a folder and checks the photographic
 * frames. Sheets are laid out in points from the lower left, turned into Qt's y-down rectangles by
 * fromLowerLeft, and filled through drawFrame or aspectFit. writeArtReview and writeWalkReview
 * only write files. writeRealisticReview drives the live desktop canvas through every outfit and
 * action, compares what it drew with the expected atlas frame and writes a JSON record of every
 * check. It then puts back the action, tick, outfit and canvas facing that it changed. All three
 * read SpriteArt::shared() and Outfit::defaults().
 */
#include "checks/local/art_reviews.h"

#include "companion/companion_brand.h"
#include "core/crypto.h"
#include "core/outfit.h"
#include "core/pet_action.h"
#include "core/realistic_motion.h"
#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "local/pebbo_widget_card.h"
#include "local/pet_canvas.h"
#include "platform/capture.h"
#include "platform/gif_writer.h"
#include "store/color_hex.h"
#include "store/pet_runtime.h"
#include "store/pet_store.h"
#include "store/sprite_art.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <map>

namespace pebbo {

namespace {

// Review sheets are laid out in points with the origin at the lower left and drawn at two pixels per
// point, like the window captures.
constexpr double sheetScale = 2.0;

// Setting the device pixel ratio lets a painter on the image work in points, so a 200×830-point
// sheet is 400×1660 pixels. The fill comes before any drawing because a freshly made QImage holds
// no defined pixels.
QImage sheet(double width, double height, const QColor &background)
{
    QImage image(QSizeF(width * sheetScale, height * sheetScale).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(sheetScale);
    image.fill(background);
    return image;
}

// A rectangle given by its lower-left corner in a sheet of the given height, in Qt's y-down terms.
QRectF fromLowerLeft(double x, double y, double width, double height, double sheetHeight)
{
    // Flips y. For example, a 200-point square whose lower edge is at y=600 in an 830-point sheet
    // has its top at 830−600−200 = 30.
    return QRectF(x, sheetHeight - y - height, width, height);
}

// Returns the largest rectangle with size's proportions that fits box, centred in it. An empty
// size gives the whole box back, which also avoids dividing by zero. For example, 300×200 in a
// 160×160 box has scale min(0.533, 0.8) = 0.533 and becomes 160×106.7, with 26.7 points left above
// and below.
QRectF aspectFit(QSizeF size, const QRectF &box)
{
    if (size.isEmpty())
        return box;
    const double scale = std::min(box.width() / size.width(), box.height() / size.height());
    const QSizeF fitted = size * scale;
    return QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

// A missing or null frame is skipped, and its square keeps the sheet's background.
void drawFrame(QPainter &painter, const Image &frame, const QRectF &target)
{
    if (frame && !frame->isNull())
        painter.drawImage(target, *frame);
}

// The translate moves the origin in by the padding, so the card paints in a box 32 points smaller
// than the sheet: 138×138 when compact, 328×138 otherwise.
QImage cardPicture(bool compact, const QImage &dog)
{
    const double width = compact ? 170 : 360;
    const double height = 170;
    const double padding = 16;
    QImage image = sheet(width, height, colorFromHex(QStringLiteral("#F8F4EE")));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(padding, padding);
    PebboWidgetCard(compact, dog).paint(painter, QSizeF(width - 2 * padding, height - 2 * padding));
    return image;
}

// Each of the four corners of a 384-pixel square must exist and have alpha under 0.01. A frame
// smaller than 384×384 fails, because valid() rejects its far corners.
bool cornersTransparent(const QImage &image)
{
    const QPoint corners[] = {{0, 0}, {383, 0}, {0, 383}, {383, 383}};
    for (const QPoint corner : corners) {
        if (!image.valid(corner) || image.pixelColor(corner).alphaF() >= 0.01)
            return false;
    }
    return true;
}

// Encodes in memory and gives nullopt when saving fails. The bytes are hashed so that frames can
// be compared by content.
std::optional<QByteArray> pngData(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

} // namespace

Image walkReviewFrame(SpriteArt &art, const Outfit &outfit, double phase)
{
    // Only a full extended atlas has a stride to step through; a 32-frame atlas has one walk pose.
    const int count = SpriteArt::extendedCount;
    // The atlas counts as extended when it has an image at the last extended index and none just
    // past it.
    const bool extended = art.realisticImage(count - 1, outfit) && !art.realisticImage(count, outfit);
    // For an extended atlas the frame follows the stride phase. Otherwise it is the walk pose for
    // tick 0 and walk frame 20, whatever the phase.
    const int index = extended ? RealisticMotion::extendedFrame(PetAction::walk, 0, 20, std::nullopt, phase)
                               : RealisticMotion::frame(PetAction::walk, 0, 20);
    // When there is no photo frame at the chosen index, the drawn sprite art's frame 20 is used
    // instead.
    if (Image image = art.realisticImage(index, outfit))
        return image;
    return art.image(20, outfit);
}

void writeArtReview(AppDelegate &delegate, const QString &folder)
{
    Q_UNUSED(delegate);
    const QDir dir(folder);
    SpriteArt &art = SpriteArt::shared();
    const QList<Outfit> &outfits = Outfit::defaults();
    // The first built-in outfit is the only one used for the widget and bark pictures. The list
    // must not be empty for first() to work.
    const Outfit &reference = outfits.first();

    // One column per outfit: its name, then four poses from top to bottom.
    {
        // Each outfit gets a 200-point column. Four 200-point rows fill 0..800 from the bottom,
        // and the name line sits above them.
        const double width = 200.0 * outfits.size();
        const double height = 830;
        QImage image = sheet(width, height, colorFromHex(QStringLiteral("#F8F4EE")));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QFont font = painter.font();
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        // The name's line stands on 805 points from the bottom: its baseline is a descent higher.
        const double baseline = height - 805 - QFontMetricsF(font).descent();
        // These are the sprite frame indices of the four rows, top row first.
        const int poses[] = {0, 4, 8, 18};
        for (int i = 0; i < outfits.size(); ++i) {
            painter.setPen(colorFromHex(QStringLiteral("#234A3B")));
            painter.drawText(QPointF(i * 200 + 35, baseline), outfits[i].name);
            for (int row = 0; row < 4; ++row) {
                // Row 0's lower edge is at 600, so it is the top row; row 3 sits at 0.
                const QRectF square = fromLowerLeft(i * 200, 600 - row * 200, 200, 200, height);
                drawFrame(painter, art.image(poses[row], outfits[i]), square);
            }
        }
        // The painter is ended before the image is written, so nothing is still painting on it.
        painter.end();
        Capture::writePng(image, dir.filePath(QStringLiteral("wardrobe-poses.png")));
    }

    // This file is written only when the brand returns a portrait.
    const Image portrait = CompanionBrand::shared().portrait(reference, PetID::pebbo);
    if (portrait)
        Capture::writePng(*portrait, dir.filePath(QStringLiteral("widget-dog.png")));

    for (const bool compact : {true, false}) {
        const Image dog = CompanionBrand::shared().portrait(reference, PetID::pebbo);
        // A missing portrait still produces a card, drawn with a null dog image.
        const QImage card = cardPicture(compact, dog ? *dog : QImage());
        Capture::writePng(card, dir.filePath(compact ? QStringLiteral("widget-small.png")
                                                     : QStringLiteral("widget-medium.png")));
    }

    // The bark runs for ten ticks. Null frames are dropped, so the GIF may hold fewer than ten.
    QList<QImage> bark;
    for (int tick = 0; tick < 10; ++tick) {
        const Image frame = art.image(pebbo::frame(PetAction::bark, tick), reference);
        if (frame && !frame->isNull())
            bark.append(*frame);
    }
    // 25 is the frame delay in the same hundredths as the walk GIFs, so a quarter second per
    // frame.
    GifWriter::write(dir.filePath(QStringLiteral("silent-bark.gif")), bark, 25);
}

void writeWalkReview(const QString &folder)
{
    const QDir dir(folder);
    const QList<Outfit> &outfits = Outfit::defaults();
    const qsizetype count = outfits.size();
    const double width = 2560;
    // There is one 170-point row per outfit and sixteen 160-point columns, giving 16 × 160 = 2560
    // points across.
    const double height = 170.0 * count;
    {
        QImage image = sheet(width, height, colorFromHex(QStringLiteral("#EEE6DA")));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (qsizetype e = 0; e < count; ++e) {
            // The first outfit goes on the top row. With six outfits, e=0 has its bottom at 5 ×
            // 170 = 850, and the last outfit sits at 0.
            const double rowBottom = double(count - 1 - e) * 170;
            // The phases are 0, 0.0625, … 0.9375: sixteen even steps through one stride that never
            // reach 1.
            for (int k = 0; k < 16; ++k) {
                const Image frame = walkReviewFrame(SpriteArt::shared(), outfits[e], k * 0.0625);
                if (!frame || frame->isNull())
                    continue;
                const QRectF square = fromLowerLeft(k * 160, rowBottom, 160, 160, height);
                // The frame keeps its proportions inside the 160-point square. The 10 points above
                // each square stay background and separate the rows.
                painter.drawImage(aspectFit(frame->size(), square), *frame);
            }
        }
        painter.end();
        Capture::writePng(image, dir.filePath(QStringLiteral("walk-all-outfits.png")));
    }
    for (const Outfit &outfit : outfits) {
        QList<QImage> frames;
        // These are the same sixteen phases as the sheet. Null frames are skipped, so a GIF may
        // have fewer than sixteen.
        for (int k = 0; k < 16; ++k) {
            const Image frame = walkReviewFrame(SpriteArt::shared(), outfit, k * 0.0625);
            if (frame && !frame->isNull())
                frames.append(*frame);
        }
        // 0.071875 s a frame; GIF delays are whole hundredths.
        GifWriter::write(dir.filePath(QStringLiteral("walk-%1.gif").arg(outfit.id)), frames, 7);
    }
}

bool writeRealisticReview(AppDelegate &delegate, const QString &folder)
{
    const QDir dir(folder);
    SpriteArt &art = SpriteArt::shared();
    PetStore &store = *delegate.store();
    PetRuntime &dog = store.pebbo();
    PetCanvas &canvas = *delegate.pet()->canvas();

    // The live pet's state is recorded here so that it can be put back once every check has run.
    const PetAction savedAction = dog.action();
    const qint64 savedTick = dog.animation().tick();
    const QString savedOutfit = store.settings().outfitID;
    const bool savedMirror = canvas.mirror();
    const bool savedFacingLeft = canvas.facingLeft();
    // The canvas is fixed unmirrored and facing right, so every desktop capture shows the same
    // facing.
    canvas.setMirror(false);
    canvas.setFacingLeft(false);

    // A std::map keeps the keys sorted, and a repeated key overwrites the earlier value. Each
    // check name starts with the outfit id.
    std::map<QString, bool> checks;
    for (const Outfit &outfit : Outfit::defaults()) {
        const QString id = outfit.id;
        checks[id + QStringLiteral("-complete-photo-atlas")] = art.hasRealisticFrames(outfit);
        QSet<QString> digests;
        for (int i = 0; i < SpriteArt::extendedCount; ++i) {
            const Image frame = art.realisticImage(i, outfit);
            // A missing frame records one failing check for its index and skips that frame's
            // transparency and digest checks.
            if (!frame || frame->isNull()) {
                checks[id + QStringLiteral("-frame-%1").arg(i)] = false;
                continue;
            }
            checks[id + QStringLiteral("-frame-%1-transparent").arg(i)] = cornersTransparent(*frame);
            // A frame that fails to encode adds no digest, so it also counts against the
            // distinct-pose check.
            if (const auto png = pngData(*frame))
                digests.insert(Crypto::sha256Hex(*png));
        }
        // This passes only when every one of the extendedCount frames hashed differently, since
        // identical frames collapse in the set. For example, 79 distinct digests out of 80 fails.
        checks[id + QStringLiteral("-80-distinct-generated-poses")] = digests.size() == SpriteArt::extendedCount;

        // The outfit under test becomes the store's chosen outfit before the desktop captures.
        PetSettings settings = store.settings();
        settings.outfitID = id;
        store.setSettings(settings);
        for (const PetAction action : allCases<PetAction>()) {
            // The animation state is fixed at tick 2, walk frame 22, pose time 0.25 and walk phase
            // 0.25, so the expected frame can be worked out below.
            dog.setPose(action);
            dog.animation().setTick(2);
            dog.animation().setWalkFrame(22);
            dog.animation().setPoseTime(0.25);
            dog.animation().setWalkPhase(0.25);
            canvas.redrawIfChanged();
            Capture::writePng(Capture::render(&canvas),
                              dir.filePath(QStringLiteral("desktop-%1-%2.png").arg(id, rawValue(action))));
            // The expected index uses the tick as the runtime holds it after the redraw, with the
            // same walk frame, pose time and phase set above.
            const int expected = RealisticMotion::extendedFrame(action, dog.animation().tick(), 22, 0.25, 0.25);
            const Image drawn = canvas.lastImage();
            const Image photo = art.realisticImage(expected, outfit);
            // This passes when the canvas last drew the same Image the atlas returns for the
            // expected index.
            checks[id + QStringLiteral("-desktop-%1-uses-photo").arg(rawValue(action))] = drawn == photo;
        }
    }

    // passed stays true only if every check is true; an empty table would pass.
    bool passed = true;
    QJsonObject table;
    for (const auto &[key, value] : checks) {
        table.insert(key, value);
        passed = passed && value;
    }
    QJsonObject record;
    record.insert(QStringLiteral("passed"), passed);
    record.insert(QStringLiteral("checks"), table);
    record.insert(QStringLiteral("bundledStyle"), QStringLiteral("photorealistic-A"));
    // The outfit count is the literal 6, while the frame count comes from the atlas constant.
    record.insert(QStringLiteral("outfits"), 6);
    record.insert(QStringLiteral("framesPerOutfit"), SpriteArt::extendedCount);
    QFile file(dir.filePath(QStringLiteral("realistic-result.json")));
    // If the file cannot be opened, nothing is written, and the return value still reports the
    // checks.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(record).toJson(QJsonDocument::Indented));

    // The saved action, tick, outfit and facing are put back whether or not the checks passed.
    dog.setPose(savedAction);
    dog.animation().setTick(savedTick);
    PetSettings settings = store.settings();
    settings.outfitID = savedOutfit;
    store.setSettings(settings);
    canvas.setMirror(savedMirror);
    canvas.setFacingLeft(savedFacingLeft);
    return passed;
}

} // namespace pebbo
