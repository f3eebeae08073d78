#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QTransform>

#include <optional>
#include <vector>

class QPainter;

namespace pebbo::artgen {

enum class GarmentStyle { None, Scarf, Overalls, Bow, Collar, Vest };
enum class GarmentPattern { Plain, Stripes, Strawberries, Pompoms, Hearts };

// What a dog wears: the garment style of an outfit, its two colours and a print.
struct OutfitLook {
    GarmentStyle style = GarmentStyle::None;
    QColor primary;
    QColor accent;
    GarmentPattern pattern = GarmentPattern::Plain;

    // Styles by their stored text ("none", "scarf", "overalls", "bow", "collar", "vest").
    static std::optional<GarmentStyle> styleFromText(const QString &text);
    // An outfit from its stored style and "#RRGGBB" colours; an unknown style wears nothing.
    static OutfitLook make(const QString &style, const QString &primaryHex, const QString &accentHex,
                           GarmentPattern pattern = GarmentPattern::Plain);
};

// Where the rig's body parts are, as the garment painter needs them.
struct TorsoFrame {
    QTransform toCell;              // torso space (x from hip to shoulder, y toward the belly) to cell
    QPainterPath outline;           // torso silhouette in cell space
    double length = 0;              // hip to shoulder
    double hipRadius = 0;
    double chestRadius = 0;
    double lineWidth = 3;
};

struct NeckFrame {
    QPointF base;                   // where the neck leaves the chest
    QPointF top;                    // head centre
    double width = 0;
    double headRadius = 0;          // garments sit just under the head
    double groundY = 1e9;           // hanging parts stop above the ground
    double lineWidth = 3;
};

struct HeadFrame {
    QTransform toCell;              // head space (unit = head radius, y down) to cell
    double yaw = 0;
    double lineWidth = 3;
};

struct LegFrame {
    std::vector<QPainterPath> thigh;   // the leg's upper part in cell space
    QPointF root;
    QPointF joint;
    double width = 0;
    double lineWidth = 3;
};

// Paints garments onto the rig's parts; the rig calls it between its layers.
class OutfitPainter {
public:
    explicit OutfitPainter(OutfitLook look) : m_look(std::move(look)) {}

    const OutfitLook &look() const { return m_look; }
    bool coversHindLeg() const { return m_look.style == GarmentStyle::Overalls; }

    void paintTorso(QPainter &painter, const TorsoFrame &torso) const;
    void paintHindLeg(QPainter &painter, const LegFrame &leg) const;
    void paintNeck(QPainter &painter, const NeckFrame &neck) const;
    void paintHead(QPainter &painter, const HeadFrame &head) const;

private:
    void paintPattern(QPainter &painter, const TorsoFrame &torso, const QPainterPath &garment) const;

    OutfitLook m_look;
};

} // namespace pebbo::artgen
