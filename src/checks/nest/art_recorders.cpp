/*
 * Builds the probe callbacks that a desktop pet calls on each frame draw or motion tick. Each
 * callback holds its shared record and appends to it.
 */
#include "checks/nest/art_recorders.h"

namespace pebbo::ArtRecorders {

NestDesktopPet::FrameProbe frameRecorder(std::shared_ptr<Frames> record)
{
    return [record](double time, qint64 frame) {
        record->frames.insert(frame);
        record->times.append(time);
    };
}

NestDesktopPet::MotionProbe tickRecorder(std::shared_ptr<Ticks> record, QString key)
{
    return [record, key](double time, qint64 frame, QPointF) {
        // A key with no last tick reads its own time, so its first interval is 0.
        record->intervals[key].append(time - record->last.value(key, time));
        record->last.insert(key, time);
        record->frames[key].insert(frame);
    };
}

NestDesktopPet::FrameProbe sampleRecorder(std::shared_ptr<Samples> record, QString key)
{
    return [record, key](double time, qint64 frame) { record->samples[key].append(FrameSample{time, frame}); };
}

} // namespace pebbo::ArtRecorders
