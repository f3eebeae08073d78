#pragma once

#include <QPointF>

#include <array>
#include <vector>

namespace pebbo::artgen {

// Leg order everywhere: the far front, near front, far hind and near hind leg ("near" faces the viewer).
enum Leg { FarFront = 0, NearFront = 1, FarHind = 2, NearHind = 3 };

// Everything that changes between two pictures of one dog. Angles are in degrees, counter-clockwise
// as seen on screen; positions are cell pixels, y down. The dog faces right.
struct DogPose {
    QPointF hip{150, 250};          // hip joint
    double pitch = 0;               // spine direction from hip to shoulder; 90 = straight up
    double stretch = 1;             // spine length factor
    double breathe = 0;             // chest swell, -1...1
    bool bellyUp = false;           // the torso is drawn upside down (lying on its back)

    double neck = 62;               // neck direction, absolute
    double neckStretch = 1;
    double headTilt = 0;            // head rotation, positive = nose up
    double yaw = 0.35;              // 0 = face turned to the viewer, 1 = profile
    double eyes = 1;                // 1 open, 0 closed
    double smile = 0;               // closed eyes drawn as happy arcs
    double look = 0;                // pupils: -1 left ... 1 right
    double lookUp = 0;              // pupils: -1 down ... 1 up
    double mouth = 0;               // 0 closed ... 1 wide open
    double tongue = 0;              // 0 in ... 1 far out
    double ears = 0;                // -1 flat back, 0 rest, 1 perked
    double earSwing = 0;            // extra ear rotation (shaking, bouncing)
    double squish = 0;              // face pressed flat (on the glass)

    std::array<QPointF, 4> feet{QPointF(220, 372), QPointF(232, 372), QPointF(140, 372), QPointF(152, 372)};
    std::array<double, 4> pads{0, 0, 0, 0};   // 1 = paw turned so its pads face the viewer
    std::array<double, 4> overHead{0, 0, 0, 0}; // 1 = leg drawn in front of the head

    double tail = 150;              // tail direction at its root, absolute
    double tailCurl = 0;            // bend along the tail, degrees over its length

    QPointF ball{0, 0};
    double ballSize = 0;            // 0 = no ball
    double zzz = 0;                 // sleep letters, 0 = none, else their phase + 1
    double sound = 0;               // bark arcs 0...1
    double motion = 0;              // shake and scratch motion marks 0...1
    double motionSide = 0;          // which way the motion marks lean
    QPointF motionAt{0, 0};         // centre of the motion marks; (0, 0) = both ends of the body
    double hearts = 0;              // little hearts above 0...1
    double fog = 0;                 // breath fog and pad prints on glass 0...1
    double shadow = 1;              // ground shadow strength
    double groundY = 372;           // where the shadow lies
};

// Linear blend of two poses, component by component; Booleans switch at the midpoint.
DogPose blend(const DogPose &a, const DogPose &b, double t);

struct Keyframe {
    double time = 0;                // 0...1 within the action
    DogPose pose;
};

// The pose at time t of an action given by keyframes in time order, eased between neighbours.
DogPose sample(const std::vector<Keyframe> &keys, double t);

} // namespace pebbo::artgen
