#pragma once

#include "core/pet_speech.h"

#include <QMap>
#include <QPointF>
#include <QString>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
class NestPetCanvas;

// The click speech of one real nest desktop pet: a click makes it react and say the owner's phrase, a
// click on the bubble dismisses it, a drag's release is silent, lines expire, speech switched off says
// nothing, a guest never says the owner's private phrases, a long phrase wraps into a bubble that fits
// the canvas at the smallest and the largest size, and the settings reach "personal.json". It never
// yields to the event loop, so only its own ticks move the pet, and it puts the store's speech settings,
// the pet's size, guest time, line and pose back on every way out.
namespace PetSpeechCheck {

inline const QString privatePhrase = QStringLiteral("忙完这一点，就陪我玩吧。");
// "一起慢慢来，" twelve times: 72 characters, more than a stored phrase may have, written as it is.
QString longPhrase();

// The table of results, keyed "clickAndAnimation", "bubbleInteractive", "dismiss", "dragDoesNotTalk",
// "expires", "disabled", "guestExcludesPrivatePhrases", "longTextFits110", "longTextFits260" and
// "savedLocally". Empty, with nothing touched, outside check mode or the development configuration.
// A picture that cannot be written, or "personal.json" that cannot be read or decoded, throws after
// the clean-up.
QMap<QString, bool> run(const NestAppDelegate &delegate, NestDesktopPet &pet, const QString &root);
QMap<QString, bool> run(bool allowed, NestDesktopPet &pet, const QString &root);

// "speech-<name>-<size>.png", with "/", "\", control characters and a leading "." of the pack's name
// made "_": the name comes from a pack and becomes part of a path.
QString pictureName(const QString &manifestName, double size);

// A left-mouse release at a y-up view point, handed straight to the canvas, then an immediate repaint.
void click(NestPetCanvas &canvas, QPointF viewPoint);

} // namespace PetSpeechCheck

} // namespace pebbo
