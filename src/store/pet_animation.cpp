/*
 * Holds a pet's frame counters; setTick and setWalkFrame emit their change signal only when the
 * value actually differs.
 */
#include "store/pet_animation.h"

namespace pebbo {

PetAnimation::PetAnimation(QObject *parent)
    : QObject(parent)
{
}

void PetAnimation::setTick(qint64 tick)
{
    if (m_tick == tick)
        return;
    m_tick = tick;
    emit tickChanged();
}

void PetAnimation::setWalkFrame(int frame)
{
    if (m_walkFrame == frame)
        return;
    m_walkFrame = frame;
    emit walkFrameChanged();
}

} // namespace pebbo
