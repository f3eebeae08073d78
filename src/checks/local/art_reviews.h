#pragma once

#include "store/image.h"

#include <QString>

namespace pebbo {

class AppDelegate;
class SpriteArt;
struct Outfit;

// Review pictures of the first pet's art for a person to judge; the smoke run calls them in this order.

// "wardrobe-poses.png", "widget-dog.png", "widget-small.png", "widget-medium.png", "silent-bark.gif".
void writeArtReview(AppDelegate &delegate, const QString &folder);
// "walk-all-outfits.png" and one "walk-<outfit>.gif" per built-in outfit.
void writeWalkReview(const QString &folder);
// The walk review's picture of an outfit at a phase (0..<1) of its stride: the photo frame of that phase
// when the outfit has the full 80-frame atlas, else its one photo walk frame, else its drawn walk frame.
Image walkReviewFrame(SpriteArt &art, const Outfit &outfit, double phase);
// Checks the photographic frames of every built-in outfit and what the desktop canvas draws of them;
// writes "realistic-result.json" and one "desktop-<outfit>-<action>.png" per outfit and action.
// True when every check held.
bool writeRealisticReview(AppDelegate &delegate, const QString &folder);

} // namespace pebbo
