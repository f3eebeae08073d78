#pragma once

#include "artgen/dog_breed.h"
#include "artgen/dog_pose.h"
#include "artgen/outfit_look.h"

#include <QTransform>

#include <array>

class QPainter;

namespace pebbo::artgen {

// Where the rig's joints end up for one pose, in cell pixels.
struct DogSkeleton {
    QPointF hip;
    QPointF shoulder;
    QPointF neckBase;
    QPointF head;                   // head centre
    QPointF mouth;                  // where a carried ball sits
    QPointF tailRoot;
    QTransform torso;               // torso space to cell
    QTransform headSpace;           // head space (unit = head radius) to cell
    std::array<QPointF, 4> root;
    std::array<QPointF, 4> joint;
    std::array<QPointF, 4> wrist;   // end of the lower segment (the paw's centre)
};

// An articulated side-view dog painted with QPainter: torso, neck, head with muzzle, ears and eyes,
// four two-segment legs, a tail, the outfit and a few props (ball, sleep letters, bark arcs).
class DogRig {
public:
    DogRig(DogBreed breed, OutfitLook outfit = {});

    const DogBreed &breed() const { return m_breed; }
    const OutfitLook &outfit() const { return m_outfit.look(); }

    DogSkeleton solve(const DogPose &pose) const;
    void paint(QPainter &painter, const DogPose &pose) const;

    // Leg roots of a pose, for placing feet before the pose is complete.
    QPointF legRoot(const DogPose &pose, Leg leg) const;
    double legReach(Leg leg) const;

private:
    void paintShadow(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const;
    void paintLeg(QPainter &painter, const DogPose &pose, const DogSkeleton &s, Leg leg, bool pawOnly = false) const;
    void paintTail(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const;
    void paintBody(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const;
    void paintHead(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const;
    void paintEars(QPainter &painter, const DogPose &pose, bool front) const;
    void paintFace(QPainter &painter, const DogPose &pose) const;
    void paintProps(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const;
    QPainterPath torsoPath(const DogPose &pose) const;
    std::vector<QPainterPath> tuftPaths(const DogPose &pose) const;

    DogBreed m_breed;
    OutfitPainter m_outfit;
    double m_line = 3.0;
};

} // namespace pebbo::artgen
