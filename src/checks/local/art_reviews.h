#pragma once

#include <QString>

namespace pebbo {

class AppDelegate;

// Review pictures of the first pet's art for a person to judge; the smoke run calls them in this order.

// "wardrobe-poses.png", "widget-dog.png", "widget-small.png", "widget-medium.png", "silent-bark.gif".
void writeArtReview(AppDelegate &delegate, const QString &folder);
// "walk-all-outfits.png" and one "walk-<outfit>.gif" per built-in outfit.
void writeWalkReview(const QString &folder);
// Checks the photographic frames of every built-in outfit and what the desktop canvas draws of them;
// writes "realistic-result.json" and one "desktop-<outfit>-<action>.png" per outfit and action.
// True when every check held.
bool writeRealisticReview(AppDelegate &delegate, const QString &folder);

} // namespace pebbo
