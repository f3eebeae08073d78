#include "artgen/fetch_art.h"

#include "artgen/dog_animator.h"
#include "artgen/paint_kit.h"
#include "artgen/sheet_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace pebbo::artgen {

namespace {

constexpr int kCell = 384;
// The radius of the ball the game paints in the mouth, in frame pixels: a picture 2 / 0.92 times 0.048 of
// the pet's size across, on a frame shown 1.12 times the pet's size, whose felt fills 58 of its 64 pixels
// of radius (tennisBall).
constexpr double kBallInFrame = 0.048 / 0.92 / 1.12 * kCell * 58 / 64;

// The frame a patch is drawn after: the first walk frame, frame 0, or a pick-up frame.
int patchFrame(int index)
{
    return index == 0 ? 24 : index == 1 ? 0 : index + 78;
}

QRectF clampedRect(QRectF r)
{
    // Every edge strictly inside the frame, no side over 256 pixels.
    const double lo = 1.0 / kCell;
    r.setWidth(std::min(r.width(), 256.0));
    r.setHeight(std::min(r.height(), 256.0));
    r.moveLeft(std::clamp(r.left(), 1.0, kCell - 1.0 - r.width()));
    r.moveTop(std::clamp(r.top(), 1.0, kCell - 1.0 - r.height()));
    return QRectF(std::round(r.left()) * lo, std::round(r.top()) * lo, std::round(r.width()) * lo,
                  std::round(r.height()) * lo);
}

QJsonArray numbers(std::initializer_list<double> values)
{
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

} // namespace

FetchArtPainter::FetchArtPainter(const DogRig &rig, FetchPet pet) : m_rig(rig), m_pet(pet) {}

QImage FetchArtPainter::tennisBall(int size)
{
    return SheetWriter::cell(size, [size](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        const double s = size / 128.0;
        const QPointF c(64 * s, 64 * s);
        const double r = 58 * s;
        QRadialGradient felt(c + QPointF(-18 * s, -20 * s), r * 1.5);
        felt.setColorAt(0, QColor(0xF4, 0xFA, 0x7A));
        felt.setColorAt(0.6, QColor(0xD5, 0xE8, 0x3A));
        felt.setColorAt(1, QColor(0x9C, 0xB4, 0x1E));
        p.setPen(QPen(QColor(0x5E, 0x6B, 0x12), 3.5 * s));
        p.setBrush(felt);
        p.drawEllipse(c, r, r);
        // The two seams, clipped to the ball.
        QPainterPath ball;
        ball.addEllipse(c, r - 2 * s, r - 2 * s);
        p.save();
        p.setClipPath(ball);
        p.setPen(QPen(QColor(0xFF, 0xFF, 0xF2), 6 * s, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c + QPointF(-r * 1.28, -r * 0.1), r * 0.9, r * 0.9);
        p.drawEllipse(c + QPointF(r * 1.28, r * 0.1), r * 0.9, r * 0.9);
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawEllipse(c + QPointF(-22 * s, -24 * s), 14 * s, 9 * s);
    });
}

DogPose FetchArtPainter::pickupPose(int n, double mouth) const
{
    const DogAnimator animator(m_rig);
    const QPointF anchor = FetchAnchors::mouth(m_pet, 80 + n) * kCell;
    // Bow further for each pose: chest lowered, head turned down towards the ground.
    const auto bowed = [&](double d) {
        DogPose p = animator.stand();
        p.pitch = 3 - 16 * d;
        p.neck = 62 - 105 * d;
        p.headTilt = -30 * d;
        p.ears = 0.3 + 0.3 * d;
        p.mouth = mouth;
        p.yaw = 0.42;
        p.tail += 12;
        return p;
    };
    double lo = 0, hi = 1.4;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        if (m_rig.solve(bowed(mid)).mouth.y() < anchor.y())
            lo = mid;
        else
            hi = mid;
    }
    DogPose p = bowed(lo);
    // Slide the whole dog along the ground so the mouth ends exactly on the anchor.
    const double dx = anchor.x() - m_rig.solve(p).mouth.x();
    p.hip.rx() += dx;
    for (QPointF &f : p.feet)
        f.rx() += dx;
    return animator.withMouthAt(p, anchor);
}

std::vector<QImage> FetchArtPainter::pickupPoses() const
{
    std::vector<QImage> poses;
    for (int n = 0; n < 6; ++n) {
        const DogPose pose = pickupPose(n, 0.25);
        poses.push_back(SheetWriter::cell(kCell, [&](QPainter &p) { m_rig.paint(p, pose); }));
    }
    return poses;
}

std::vector<BitePatch> FetchArtPainter::bitePatches() const
{
    const DogAnimator animator(m_rig);
    std::vector<BitePatch> out;
    for (int index = 0; index < 8; ++index) {
        const int frame = patchFrame(index);
        const QPointF anchor = FetchAnchors::mouth(m_pet, frame) * kCell;
        DogPose base = frame < 80 ? animator.cellPose(frame) : pickupPose(index - 2, 0.25);
        DogPose bite = base;
        bite.mouth = 0.55;
        bite.tongue = 0;
        bite = animator.withMouthAt(bite, anchor);
        const double r = m_rig.breed().headRadius;
        const DogSkeleton from = m_rig.solve(base);
        const DogSkeleton to = m_rig.solve(bite);
        // Where the frame already has the mouth on the anchor (the pick-up poses, and the walk of a dog
        // posed to carry), only the mouth changes: a small patch round it fits every frame it is shifted
        // to. Elsewhere the head moves, so the patch covers it where the frame has it and where the bite
        // puts it, ears included; floppy ears hang wide, so the old head gets a wider margin behind it.
        QRectF area = QRectF(anchor - QPointF(40, 40), QSizeF(80, 80));
        // The walk patch is laid over all sixteen strides: it stops above the front leg, which swings
        // under the chin, and takes in the jaw and cheeks instead.
        if (frame == 24)
            area = QRectF(anchor - QPointF(46, 52), QSizeF(92, 72));
        if (length(from.mouth - anchor) > 1.0) {
            area = QRectF(from.head - QPointF(r * 1.6, r * 1.6), QSizeF(r * 2.9, r * 2.75))
                       .united(QRectF(to.head - QPointF(r * 1.3, r * 1.6), QSizeF(r * 2.6, r * 2.75)))
                       .united(QRectF(anchor - QPointF(26, 26), QSizeF(52, 52)));
        }
        area.adjust(-10, -10, 10, 10);
        BitePatch patch;
        patch.index = index;
        patch.rect = clampedRect(area);
        patch.ballCenter = anchor / kCell;
        const QRect pixels(qRound(patch.rect.x() * kCell), qRound(patch.rect.y() * kCell),
                           qRound(patch.rect.width() * kCell), qRound(patch.rect.height() * kCell));
        // The ball shows inside a disc round the mouth, cut where the upper jaw closes over it.
        const double ballR = 0.06 * kCell;
        QPainterPath jawAtAnchor;
        jawAtAnchor.addEllipse(anchor + QPointF(-ballR * 0.2, -ballR * 1.35), ballR * 0.9, ballR * 0.55);
        const QImage full = SheetWriter::cell(kCell, [&](QPainter &p) {
            m_rig.paint(p, bite);
            // The game lightens the ball onto the frame (plus), so the mouth holds a dark hollow under
            // the ball, a little smaller than the ball the game paints: on the pale muzzle the ball
            // would wash out to white.
            QPainterPath hollow;
            hollow.addEllipse(anchor, kBallInFrame * 0.95, kBallInFrame * 0.95);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(hollow.subtracted(jawAtAnchor), QColor(0x3A, 0x1C, 0x1A));
        });
        patch.patch = full.copy(pixels);
        const QPointF c = anchor - pixels.topLeft();
        patch.gripMask = SheetWriter::cell(std::max(pixels.width(), pixels.height()), [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(double(std::max(pixels.width(), pixels.height())) / pixels.width(),
                    double(std::max(pixels.width(), pixels.height())) / pixels.height());
            QPainterPath disc;
            disc.addEllipse(c, ballR * 1.15, ballR * 1.15);
            QPainterPath jaw;
            jaw.addEllipse(c + QPointF(-ballR * 0.2, -ballR * 1.35), ballR * 0.9, ballR * 0.55);
            p.fillPath(disc.subtracted(jaw), Qt::white);
        });
        out.push_back(std::move(patch));
    }
    return out;
}

QByteArray FetchArtPainter::layoutJson(const std::vector<BitePatch> &patches)
{
    QJsonArray layout;
    for (const BitePatch &b : patches) {
        QJsonObject o;
        o.insert(QStringLiteral("index"), b.index);
        o.insert(QStringLiteral("rect"), numbers({b.rect.x(), b.rect.y(), b.rect.width(), b.rect.height()}));
        o.insert(QStringLiteral("ballCenter"), numbers({b.ballCenter.x(), b.ballCenter.y()}));
        layout.append(o);
    }
    return QJsonDocument(layout).toJson(QJsonDocument::Compact);
}

QImage carryFrame(const QImage &base, const BitePatch &bite, QPointF offset, const QImage &ball, double ballSize)
{
    const QRectF target((bite.rect.x() + offset.x()) * kCell, (bite.rect.y() + offset.y()) * kCell,
                        bite.rect.width() * kCell, bite.rect.height() * kCell);
    QImage r = SheetWriter::canvas(QSize(kCell, kCell));
    QImage patch = SheetWriter::canvas(QSize(kCell, kCell));
    QImage mask = SheetWriter::canvas(QSize(kCell, kCell));
    {
        QPainter p(&r);
        p.drawImage(QRectF(0, 0, kCell, kCell), base);
    }
    {
        QPainter p(&patch);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, bite.patch);
    }
    {
        QPainter p(&mask);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (int i = 0; i < 32; ++i)
            p.fillRect(target.adjusted(i * 0.25, i * 0.25, -i * 0.25, -i * 0.25), QColor(255, 255, 255, (i + 1) * 255 / 32));
    }
    for (int y = 0; y < kCell; ++y) {
        auto *out = reinterpret_cast<QRgb *>(r.scanLine(y));
        const auto *in = reinterpret_cast<const QRgb *>(patch.constScanLine(y));
        const auto *m = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < kCell; ++x) {
            const double h = qAlpha(m[x]) / 255.0;
            if (h <= 0)
                continue;
            const auto mixed = [&](int a, int b) { return int(std::round(a * h + b * (1 - h))); };
            out[x] = qRgba(mixed(qRed(in[x]), qRed(out[x])), mixed(qGreen(in[x]), qGreen(out[x])),
                           mixed(qBlue(in[x]), qBlue(out[x])), mixed(qAlpha(in[x]), qAlpha(out[x])));
        }
    }
    // The ball, clipped by the grip mask stretched over the (unshifted) patch rectangle.
    const QPointF centre = (bite.ballCenter + offset) * kCell;
    const double side = ballSize * kCell;
    QImage layer = SheetWriter::canvas(QSize(kCell, kCell));
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), ball);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QRectF(bite.rect.x() * kCell + offset.x() * kCell, bite.rect.y() * kCell + offset.y() * kCell,
                           bite.rect.width() * kCell, bite.rect.height() * kCell),
                    bite.gripMask);
    }
    QPainter p(&r);
    p.drawImage(0, 0, layer);
    p.end();
    return r;
}

std::vector<PackFile> fetchTree(const FetchTreeInput &in)
{
    std::vector<PackFile> files;
    files.push_back({QStringLiteral("Fetch/tennis-ball.png"), SheetWriter::encodePng(FetchArtPainter::tennisBall())});
    const auto poses = [&](const QString &folder, const DogRig &rig, FetchPet pet) {
        const std::vector<QImage> images = FetchArtPainter(rig, pet).pickupPoses();
        for (int n = 0; n < int(images.size()); ++n)
            files.push_back({QStringLiteral("%1/%2.png").arg(folder).arg(n, 3, 10, QLatin1Char('0')),
                             SheetWriter::encodePng(images[size_t(n)])});
    };
    poses(QStringLiteral("Fetch/pickup-standing"), *in.pebboNatural, FetchPet::Pebbo);
    poses(QStringLiteral("Fetch/dusto/pickup-standing"), *in.dustoNatural, FetchPet::Dusto);
    poses(QStringLiteral("Fetch/strawberry/pickup-standing"), *in.pebboStrawberry, FetchPet::Pebbo);
    // The pet view flips every left-facing frame, so the stored left poses face right again.
    poses(QStringLiteral("Fetch/strawberry/pickup-left-normalized"), *in.pebboStrawberry, FetchPet::Pebbo);
    poses(QStringLiteral("Fetch/dusto/stripe/pickup-standing"), *in.dustoStripe, FetchPet::Dusto);

    const auto bites = [&](const QString &folder, const DogRig &rig, FetchPet pet) {
        const std::vector<BitePatch> patches = FetchArtPainter(rig, pet).bitePatches();
        files.push_back({folder + QStringLiteral("/layout.json"), FetchArtPainter::layoutJson(patches)});
        for (const BitePatch &b : patches) {
            const QString stem = QStringLiteral("%1/%2").arg(folder).arg(b.index, 3, 10, QLatin1Char('0'));
            files.push_back({stem + QStringLiteral(".png"), SheetWriter::encodePng(b.patch)});
            files.push_back({stem + QStringLiteral("-mask.png"), SheetWriter::encodePng(b.gripMask)});
        }
    };
    bites(QStringLiteral("Fetch/bite"), *in.pebboNatural, FetchPet::Pebbo);
    bites(QStringLiteral("Fetch/dusto/bite"), *in.dustoNatural, FetchPet::Dusto);
    return files;
}

} // namespace pebbo::artgen
