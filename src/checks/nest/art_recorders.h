#pragma once

#include "checks/nest/art_statistics.h"
#include "nest-desktop/nest_desktop_pet.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace pebbo {

// The art run's draw recorders: small objects that a phase puts on a desktop pet's hooks and takes off
// again at its end. The hooks hold them shared, so what they collected outlives the hooks.
namespace ArtRecorders {

// Every frame the canvas drew, and when.
struct Frames {
    QSet<qint64> frames;
    QList<double> times;
};
NestDesktopPet::FrameProbe frameRecorder(std::shared_ptr<Frames> record);

// Per pet: the intervals between motion ticks and the gait frames the ticks chose. The phase sets a
// pet's last tick before it installs the recorder.
struct Ticks {
    QHash<QString, QList<double>> intervals;
    QHash<QString, double> last;
    QHash<QString, QSet<qint64>> frames;
};
NestDesktopPet::MotionProbe tickRecorder(std::shared_ptr<Ticks> record, QString key);

// Per pet: (time, frame) pairs as drawn or prepared.
struct Samples {
    QHash<QString, QList<FrameSample>> samples;
};
NestDesktopPet::FrameProbe sampleRecorder(std::shared_ptr<Samples> record, QString key);

} // namespace ArtRecorders

} // namespace pebbo
