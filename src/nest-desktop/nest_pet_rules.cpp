/*
 * Pure functions behind pet sizing, action timing, animation frame changes, quiet-rest cycling and
 * panel placement. None touches a window: each maps its inputs straight to a number, a name test
 * or a rectangle.
 */
#include "nest-desktop/nest_pet_rules.h"

#include "core/text_rules.h"

#include <algorithm>
#include <cmath>

namespace pebbo::NestPetRules {

double clampSize(double size)
{
    // std::clamp passes NaN through, because every comparison with it is false, so NaN is caught
    // first.
    if (std::isnan(size))
        return minimumSize;
    return std::clamp(size, minimumSize, maximumSize);
}

QSizeF panelSize(double size)
{
    // Example: size 200 gives 320 by 435. Size 110 gives 176 by 291, raised to the 300 by 390
    // floor.
    return QSizeF(std::max(1.6 * size, 300.0), std::max(1.6 * size + 115, 390.0));
}

double imageSide(double size, double displayScale)
{
    // Example: size 200 at display scale 2 gives 448.
    return size * 1.12 * displayScale;
}

bool isLocomotion(const QString &name)
{
    return name == QLatin1String("walk") || name == QLatin1String("run");
}

bool isResting(const QString &name)
{
    return name == QLatin1String("sit") || name == QLatin1String("lie") || name == QLatin1String("sleep");
}

std::optional<double> actionSeconds(const QString &name, const NestAnimation &animation)
{
    // Resting poses are tested first, so they never end by themselves.
    if (isResting(name))
        return std::nullopt;
    if (name == QLatin1String("run"))
        return 7;
    if (name == QLatin1String("walk"))
        return 14;
    return protectionSeconds(animation);
}

double protectionSeconds(const NestAnimation &animation)
{
    const double duration = animation.duration();
    // An infinite or NaN duration falls back to 2. A duration of 1.2 gives 2, and 3.5 stays 3.5.
    return std::isfinite(duration) ? std::max(duration, 2.0) : 2.0;
}

const QStringList &idleNames()
{
    static const QStringList names{
        QStringLiteral("sit"),     QStringLiteral("lie"),   QStringLiteral("belly"), QStringLiteral("stretch"),
        QStringLiteral("lick"),    QStringLiteral("scratch"), QStringLiteral("shake"), QStringLiteral("toy"),
        QStringLiteral("paw"),     QStringLiteral("meow"),  QStringLiteral("nibble"), QStringLiteral("treat"),
        QStringLiteral("drink")};
    return names;
}

const QStringList &reactionNames()
{
    static const QStringList names{QStringLiteral("belly"), QStringLiteral("wave"), QStringLiteral("paw")};
    return names;
}

double speechSeconds(const std::optional<QString> &line)
{
    // Example: 49 characters give 7 s. 14 characters give 2, raised to 5. No line counts 0
    // characters and also gives 5.
    const double characters = line ? double(characterCount(*line)) : 0.0;
    return std::clamp(characters / 7.0, 5.0, 10.0);
}

std::optional<double> nextFrameChange(const NestAnimation &animation, double elapsed)
{
    const qsizetype count = animation.frames.size();
    // This needs two atlas entries and a positive, finite fps; the negated comparison also rejects
    // a NaN fps.
    if (count < 2 || !(animation.fps > 0) || !std::isfinite(animation.fps))
        return std::nullopt;
    // Elapsed time is held to one day, so the tick index stays small enough for qint64.
    const double clamped = std::min(std::max(elapsed, 0.0), 86400.0);
    // Ticks are counted in entries of the frames list. The loop looks for the first later tick
    // whose atlas frame differs from animation.frame(elapsed), skipping repeated entries.
    const qint64 shownIndex = qint64(clamped * animation.fps);
    const qint64 shown = animation.frame(elapsed);
    // Example: looping frames {3,3,5} at 10 fps, elapsed 0.05, with 3 shown. Index 1 is still 3;
    // index 2 is 5, giving 0.2 − 0.05 = 0.15 s. Up to count steps covers a whole loop.
    for (qint64 step = 1; step <= count; ++step) {
        const qint64 index = shownIndex + step;
        if (!animation.loop && index > count - 1)
            return std::nullopt;
        const qint64 frame = animation.frames.at(animation.loop ? index % count : index);
        if (frame != shown)
            return std::max(0.0, double(index) / animation.fps - clamped);
    }
    return std::nullopt;
}

double quietSwitchIn(const QuietRest &quiet, Date now)
{
    // With no recorded start, the switch is due at once.
    if (!quiet.beganAt)
        return 0;
    // The cycle is 900 s: the first 720 s are one phase and the last 180 s the other. Example: at
    // 800 s, r = 800, so 100 s remain. At 1000 s, r = 100, so 620 s remain.
    const double r = std::fmod(std::max(now - *quiet.beganAt, 0.0), 900.0);
    return r < 720 ? 720 - r : 900 - r;
}

QRectF originBounds(const QRectF &visible, QSizeF panel, double bottomMargin)
{
    const QPointF lower(visible.left(), visible.top() + bottomMargin);
    // Example: a visible frame (0,0,1280,800), a 300 by 390 panel and margin 5 give origins from
    // (0,5) to (980,410). On a smaller frame, max pins upper to lower.
    const QPointF upper(std::max(visible.left(), visible.right() - panel.width()),
                        std::max(visible.top() + bottomMargin, visible.bottom() - panel.height()));
    return QRectF(lower, upper);
}

} // namespace pebbo::NestPetRules
