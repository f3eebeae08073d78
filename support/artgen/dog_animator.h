#pragma once

#include "artgen/dog_pose.h"
#include "artgen/dog_rig.h"

namespace pebbo::artgen {

enum class ArtAction { Sit, Lie, Sleep, Wave, Bark, Belly, Glass, Walk, Lick, Scratch, Stretch, Shake, Run, Toy, Paw };

// What one cell of a pet atlas shows: an action and the picture's place in that action's strip.
struct AtlasCell {
    ArtAction action = ArtAction::Sit;
    int frame = 0;
    int frames = 1;
};

// The cells of the extended atlas (0-79) followed by the second pet's toy (80-87) and paw (88-95) cells.
AtlasCell atlasCell(int index);
const char *actionName(ArtAction action);

// Turns actions into poses for one dog: keyframed still actions and tricks, and procedural walk and
// gallop cycles whose feet stay planted on the ground.
class DogAnimator {
public:
    explicit DogAnimator(const DogRig &rig);

    static constexpr double kGround = 366;
    // Cell pixels covered by one stride; chosen so the drawn feet match the pet's speed on screen.
    static constexpr double kWalkStride = 171;
    static constexpr double kRunStride = 238;
    static constexpr double kCell = 384;
    // How far forward (pixels) and up a dog that carries a ball while walking moves its body.
    static constexpr double kCarryLean = 32;
    static constexpr double kCarryLift = 3;

    DogPose pose(ArtAction action, int frame, int frames) const;
    DogPose cellPose(int cell) const;

    DogPose stand() const;
    DogPose sit() const;
    DogPose lie() const;
    DogPose walk(double phase) const;
    DogPose run(double phase) const;
    // The same pose with the neck turned and stretched so the mouth is at `target` (cell pixels).
    DogPose withMouthAt(DogPose pose, QPointF target) const;

private:
    DogPose sleep(int frame) const;
    DogPose wave(int frame) const;
    DogPose bark(int frame) const;
    DogPose belly(int frame) const;
    DogPose glass(int frame) const;
    DogPose lick(int frame) const;
    DogPose scratch(int frame) const;
    DogPose stretch(int frame) const;
    DogPose shake(int frame) const;
    DogPose toy(int frame) const;
    DogPose paw(int frame) const;
    DogPose sitFrame(int frame) const;
    DogPose lieFrame(int frame) const;

    void plantFeet(DogPose &pose, double frontReach = 0, double hindReach = 0) const;
    void carryReady(DogPose &pose, const DogPose &reference, double phase) const;

    const DogRig &m_rig;
    const DogBreed &m_b;
};

} // namespace pebbo::artgen
