/*
 * Shows the pet of a fetch round. configure reads the game's stage, time and size, picks a frame
 * index and image, and places the mouth and head rectangles. paintEvent draws that picture, the
 * ball in the mouth while carrying, and the stage's bubble or heart, then reports the draw to the
 * owner. Geometry is kept in y-up points and converted for Qt through FetchPainting. configure
 * must run before painting, since painting uses only what it stored.
 */
#include "fetch/fetch_pet_view.h"

#include "fetch/fetch_accessibility.h"
#include "fetch/fetch_ball_art.h"
#include "fetch/fetch_ball_view.h"
#include "fetch/fetch_painting.h"
#include "fetch/fetch_view_owner.h"
#include "nest-service/nest_decoded_pack.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>

namespace pebbo {

namespace {

using Stage = FetchGame::Stage;

// Hit masks hold one bit per frame pixel, 384 by 384, packed eight to a byte with the low bit
// first.
constexpr int maskSide = 384;

double fraction(double x)
{
    // The fractional part; for growing positive travel it cycles from 0 up to 1.
    return x - std::trunc(x);
}

int stepped(double time, double duration, int steps)
{
    // Splits the duration into steps + 1 slices and caps at the last step. With 0.85 s and 5
    // steps, t = 0.5 gives int(3.53) = 3, and any t from about 0.708 s on stays at 5.
    return std::min(int(time / duration * (steps + 1)), steps);
}

QString bubbleText(Stage stage)
{
    // Only these three stages have a bubble; the empty string tells paintOverlay to draw none.
    switch (stage) {
    case Stage::ready:
        return QStringLiteral("甩动小球并松手，陪我玩吧。");
    case Stage::holding:
        return QStringLiteral("松手抛出，停一下再松手是轻放。");
    case Stage::waitingForPat:
        return QStringLiteral("摸摸头，夸夸我吧。");
    default:
        return {};
    }
}

bool redrawsEveryFrame(Stage stage)
{
    // configure repaints these stages on every call; other stages repaint only when the frame,
    // mirroring or extent changes.
    switch (stage) {
    case Stage::ready:
    case Stage::holding:
    case Stage::lifting:
    case Stage::dropping:
    case Stage::waitingForPat:
    case Stage::celebrating:
        return true;
    default:
        return false;
    }
}

} // namespace

FetchPetView::Art FetchPetView::Art::from(const FetchPreparedArt &prepared, FetchCharacter character)
{
    return Art{character,          prepared.frames,    prepared.pickup, prepared.bites,
               prepared.leftFrames, prepared.leftBites, prepared.masks,  prepared.grips};
}

FetchPetView::FetchPetView(QWidget *parent)
    : QWidget(parent)
{
    FetchAccessibility::install();
    setAccessibleName(QStringLiteral("捡球回来后，点头摸摸"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void FetchPetView::setOwner(FetchViewOwner *owner)
{
    m_owner = owner;
    // The QObject side lets QPointer notice the owner's destruction, after which owner() returns
    // null instead of a stale pointer.
    m_ownerObject = dynamic_cast<QObject *>(owner);
    Q_ASSERT(!owner || m_ownerObject);
}

FetchViewOwner *FetchPetView::owner() const
{
    return m_ownerObject ? m_owner : nullptr;
}

QRectF FetchPetView::imageRect(QSizeF bounds, double extent)
{
    // Centred horizontally; its y-up bottom sits 12 points up, less 4% of the extent, so an extent
    // of 200 gives y 4.
    return QRectF((bounds.width() - extent) / 2, 12 - 0.04 * extent, extent, extent);
}

QRectF FetchPetView::bubbleRect(QSizeF bounds, const QRectF &image)
{
    // 260 by 36 points, 8 above the picture's top, but capped so its top stays 8 points below the
    // view's top: 44 = 36 + 8.
    return QRectF((bounds.width() - 260) / 2, std::min(image.y() + image.height() + 8, bounds.height() - 44), 260, 36);
}

void FetchPetView::configure(const FetchGame &game, const NestDecodedPack &pack)
{
    const int previousFrame = m_frameIndex;
    const bool previousMirror = m_mirrored;
    const double previousExtent = m_extent;

    m_stage = game.stage();
    m_stageTime = game.stageTime();
    m_carrying = game.carriesBall();
    m_ballRadius = FetchGame::ballRadiusRatio * game.size();
    m_ballRotation = game.ballRotation();

    switch (m_stage) {
    case Stage::chasing:
    case Stage::lowering:
    case Stage::lifting:
    case Stage::returning:
    case Stage::dropping:
        m_mirrored = game.direction() < 0;
        break;
    case Stage::turning:
        // Half-way through the turn the pet is seen straight on; then it faces the way home.
        m_mirrored = m_stageTime < 0.15 ? game.direction() < 0 : m_stageTime > 0.35 && game.returnDirection() < 0;
        break;
    default:
        m_mirrored = false;
    }
    // Chasing enlarges the picture by 15%, so a game size of 100 gives an extent of 128.8 instead
    // of 112.
    m_extent = 1.12 * game.size() * (m_stage == Stage::chasing ? 1.15 : 1);
    m_frameIndex = frameFor(game, pack);
    m_image = imageFor(pack);

    const QRectF image = imageRect(size(), m_extent);
    QPointF anchor = FetchCharacterTable::mouthAnchor(m_art.character, m_frameIndex);
    if (m_mirrored)
        anchor.setX(1 - anchor.x());
    // The anchor is in frame fractions with y from the top; 1 - y turns it into y-up points inside
    // the picture.
    m_mouth = QPointF(image.x() + m_extent * anchor.x(), image.y() + m_extent * (1 - anchor.y()));
    // 80 points wide and centred, spanning 48% to 84% of the extent above the picture's bottom.
    m_headRect = QRectF(width() / 2.0 - 40, image.y() + 0.48 * m_extent, 80, 0.36 * m_extent);

    const bool changed = m_frameIndex != previousFrame || m_mirrored != previousMirror || m_extent != previousExtent;
    const FetchViewOwner *round = owner();
    // A draw that has not happened yet (lastDraw 0) also forces a repaint.
    if (changed || redrawsEveryFrame(m_stage) || (round && round->lastDraw() == 0))
        update();
}

int FetchPetView::frameFor(const FetchGame &game, const NestDecodedPack &pack) const
{
    const double s = game.size();
    const double t = game.stageTime();
    const double d = game.travel();
    static constexpr std::array<int, 6> lowering{80, 81, 82, 83, 84, 85};
    static constexpr std::array<int, 6> lifting{85, 84, 83, 82, 81, 80};
    static constexpr std::array<int, 5> celebrating{8, 9, 10, 9, 8};
    // Chasing runs frames 72 to 79 once per 0.8 game sizes of travel. Returning runs the walk
    // frames 24 to 39 once per 0.5 sizes, so travel of 0.25 sizes gives fraction 0.5 and frame 32.
    // Lowering and dropping play 80 to 85 forward and lifting plays them backward, while turning
    // shows 80 at both ends and 0 in the middle.
    switch (game.stage()) {
    case Stage::chasing:
        return 72 + int(8 * fraction(d / (0.8 * s)));
    case Stage::lowering:
    case Stage::dropping:
        return lowering[size_t(stepped(t, 0.85, 5))];
    case Stage::lifting:
        return lifting[size_t(stepped(t, 0.8, 5))];
    case Stage::turning:
        return t < 0.15 || t > 0.35 ? 80 : 0;
    case Stage::returning:
        return 24 + int(16 * fraction(d / (0.5 * s)));
    case Stage::celebrating:
        return celebrating[size_t(stepped(t, 1.4, 4))];
    default:
        break;
    }
    // Every other stage follows the pack's sit animation, or gets -1 when the manifest has none.
    const auto sit = pack.ready.manifest.animations.constFind(QStringLiteral("sit"));
    if (sit == pack.ready.manifest.animations.constEnd())
        return -1;
    return int(sit->frame(t));
}

Image FetchPetView::imageFor(const NestDecodedPack &pack) const
{
    const int k = m_frameIndex;
    // With no frame there is no image, and paintEvent then only clears the view.
    if (k < 0)
        return nullptr;
    const auto entry = [k](const std::map<int, Image> &images) {
        const auto found = images.find(k);
        return found == images.end() ? Image() : found->second;
    };
    Image image;
    // While carrying, only bite frames count, so any frame outside the 23 carry frames shows
    // nothing. Otherwise frames below 80 prefer the prepared art over the pack's, and 80 and up
    // index the pick-up poses.
    if (m_carrying)
        image = entry(m_art.biteFrames);
    else if (k < 80 && size_t(k) < m_art.packFrames.size())
        image = m_art.packFrames[size_t(k)];
    else if (k < 80)
        image = size_t(k) < pack.frames.size() ? pack.frames[size_t(k)] : nullptr;
    else
        image = size_t(k - 80) < m_art.pickupFrames.size() ? m_art.pickupFrames[size_t(k - 80)] : nullptr;
    if (m_mirrored) {
        // Left-facing art for the same frame replaces the image when it exists.
        if (Image left = entry(m_carrying ? m_art.leftBites : m_art.leftFrames))
            image = left;
    }
    return image;
}

bool FetchPetView::interactive(QPointF point) const
{
    // While a pat is awaited, the head rectangle counts even where the mask is clear.
    if (m_stage == Stage::waitingForPat && FetchPainting::contains(m_headRect, point))
        return true;
    const QRectF image = imageRect(size(), m_extent);
    if (!m_image || !FetchPainting::contains(image, point))
        return false;
    const auto mask = m_art.hitMasks.constFind(m_image.get());
    // A mask must hold 384 × 384 / 8 = 18432 bytes; a shorter one makes the whole picture
    // non-interactive.
    if (mask == m_art.hitMasks.constEnd() || mask->size() < maskSide * maskSide / 8)
        return false;
    double u = (point.x() - image.x()) / image.width();
    if (m_mirrored)
        u = 1 - u;
    // v is measured from the top to match the mask's row order. A point at the picture's centre
    // gives column and row 192, bit 73920, which is byte 9240, bit 0.
    const double v = 1 - (point.y() - image.y()) / image.height();
    const int column = std::clamp(int(maskSide * u), 0, maskSide - 1);
    const int row = std::clamp(int(maskSide * v), 0, maskSide - 1);
    const int bit = row * maskSide + column;
    return (uchar(mask->at(bit / 8)) >> (bit % 8)) & 1;
}

bool FetchPetView::accessibilityPress()
{
    FetchViewOwner *round = owner();
    // The press counts only while a pat is awaited, and it pats at the head rectangle's centre.
    if (!round || !round->game() || round->game()->stage() != Stage::waitingForPat)
        return false;
    round->pat(m_headRect.center());
    return true;
}

void FetchPetView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode wipes the translucent widget's old pixels instead of blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!m_image)
        return;
    paintPicture(painter);
    painter.end();
    if (FetchViewOwner *round = owner())
        round->recordFetchDraw(m_stage);
}

void FetchPetView::paintPicture(QPainter &painter)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF image = imageRect(size(), m_extent);
    painter.save();
    FetchPainting::flip(painter, height());
    // Mirroring reflects about the view's vertical centre line, so the horizontally centred
    // picture stays in place.
    if (m_mirrored) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    FetchPainting::drawUpright(painter, *m_image, image);
    if (m_carrying)
        paintBallInMouth(painter, image);
    painter.restore();
    // The overlay is drawn after restore has undone the flip, since it converts its own rectangles
    // with toQt.
    paintOverlay(painter, image);
}

QImage FetchPetView::silhouette()
{
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    if (!m_image)
        return picture;
    QPainter painter(&picture);
    paintPicture(painter);
    // The heart bobs every frame: its whole path belongs to the picture.
    if (m_stage == Stage::celebrating) {
        const QRectF image = imageRect(size(), m_extent);
        const QRectF range(width() / 2.0 - 12, image.y() + image.height() + 3, 40, 50);
        painter.fillRect(FetchPainting::toQt(range, height()), Qt::black);
    }
    return picture;
}

void FetchPetView::paintBallInMouth(QPainter &painter, const QRectF &image)
{
    const auto grip = m_art.grips.find(m_frameIndex);
    const Image ball = FetchBallArt::image();
    if (grip == m_art.grips.end() || !grip->second.valid() || !ball)
        return;
    const QList<double> &r = grip->second.rect;
    const QList<double> &c = grip->second.center;
    const QPointF offset = FetchCharacterTable::walkOffset(m_art.character, m_frameIndex);
    const double e = image.width();
    const QRectF clip(image.x() + (r[0] + offset.x()) * e, image.y() + (1 - r[1] - r[3] - offset.y()) * e, r[2] * e,
                      r[3] * e);
    // Grip rect and centre are frame fractions from the top, shifted by the walk offset as bite
    // patches are, then turned into y-up points of the picture.
    const QPointF centre(image.x() + (c[0] + offset.x()) * e, image.y() + (1 - c[1] - offset.y()) * e);
    if (clip.isEmpty())
        return;
    // The ball is painted in a layer of the clip rectangle, kept where the grip mask is opaque, and
    // lightened onto the frame.
    const double ratio = devicePixelRatioF();
    // The layer is sized in device pixels so the ball stays sharp at high densities; a failed
    // allocation skips the ball.
    QImage layer(qCeil(clip.width() * ratio), qCeil(clip.height() * ratio), QImage::Format_RGBA8888_Premultiplied);
    if (layer.isNull())
        return;
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter ballPainter(&layer);
        ballPainter.setRenderHint(QPainter::SmoothPixmapTransform);
        FetchPainting::flip(ballPainter, clip.height());
        // The ball is drawn around the grip centre relative to the clip, mirrored with the picture
        // and turned by the game's ball rotation.
        ballPainter.translate(centre - clip.topLeft());
        if (m_mirrored)
            ballPainter.scale(-1, 1);
        ballPainter.rotate(qRadiansToDegrees(m_ballRotation));
        FetchBallView::drawBall(ballPainter, QPointF(0, 0), m_ballRadius);
        // Resetting the transform lets the mask cover the clip exactly and unrotated, and
        // DestinationIn keeps ball pixels only where the mask has alpha.
        ballPainter.setTransform(QTransform());
        ballPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        ballPainter.drawImage(QRectF(0, 0, clip.width(), clip.height()), *grip->second.mask);
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    FetchPainting::drawUpright(painter, layer, clip);
    painter.restore();
}

void FetchPetView::paintOverlay(QPainter &painter, const QRectF &image)
{
    const QString text = bubbleText(m_stage);
    if (!text.isEmpty()) {
        const QRectF bubble = FetchPainting::toQt(bubbleRect(size(), image), height());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(bubble, 12, 12);
        painter.fillPath(path, QColor(0xFA, 0xF7, 0xEF));
        QFont font = this->font();
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(QColor(0x2C, 0x30, 0x26));
        painter.drawText(bubble.adjusted(8, 8, -8, -8), Qt::AlignCenter, text);
        painter.restore();
    }
    if (m_stage == Stage::celebrating) {
        QFont font = this->font();
        font.setPixelSize(28);
        const QString heart = QStringLiteral("♡");
        const QFontMetricsF metrics(font);
        const QSizeF box(metrics.horizontalAdvance(heart), metrics.height());
        // The heart bobs 5 points up and down with a period of π seconds of stage time.
        const QPointF origin(width() / 2.0 - 12, image.y() + image.height() + 8 + 5 * std::sin(2 * m_stageTime));
        painter.save();
        painter.setFont(font);
        painter.setPen(QColor(0xB7, 0x75, 0x62));
        painter.drawText(FetchPainting::toQt(QRectF(origin, box), height()), Qt::AlignLeft | Qt::AlignBottom, heart);
        painter.restore();
    }
}

void FetchPetView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Every press is accepted, but only the right button asks the owner for a menu, and nothing
    // shows when it offers none.
    if (event->button() != Qt::RightButton)
        return;
    FetchViewOwner *round = owner();
    if (!round)
        return;
    const std::optional<MenuModel> model = round->fetchMenu();
    if (!model)
        return;
    QMenu menu;
    fillMenu(&menu, *model);
    menu.exec(event->globalPosition().toPoint());
}

void FetchPetView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (FetchViewOwner *round = owner())
        round->pat(fromQt(event->position()));
}

} // namespace pebbo
