#pragma once

#include <QRectF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace pebbo {

class PetStore;
struct LocalState;

// Whether the panel's title bar offers a close button (the note card has its own unpin button).
enum class PinnedPanelButtons { none, close };

// The desktop panel of one pinned note: a titled window above the others, on the paper colour, holding
// the note's card. `frame` is in y-up screen points. Closing it only hides it. Shown without taking the
// focus.
std::unique_ptr<QWidget> makePinnedNotePanel(PetStore *store, const QUuid &id, const QRectF &frame,
                                             const QString &title, PinnedPanelButtons buttons);

// Closes the panels of notes no longer pinned and makes one for each newly pinned note; `make` gets the
// note's place among the pinned notes.
using PinnedPanels = std::map<QUuid, std::unique_ptr<QWidget>>;
void syncPinnedPanels(const LocalState &state, PinnedPanels &panels,
                      const std::function<std::unique_ptr<QWidget>(const QUuid &, int)> &make);

} // namespace pebbo
