/*
 * makePinnedNotePanel builds a floating tool window, on a fixed paper colour and holding a
 * PinnedNoteView, at a frame given in y-up screen points. syncPinnedPanels keeps a map of such
 * panels in step with the notes marked pinned in LocalState, closing stale panels and asking a
 * caller-given factory for missing ones.
 */
#include "local/pinned_note_panel.h"

#include "companion/pinned_note_view.h"
#include "core/local_state.h"
#include "platform/screen_space.h"

#include <QColor>
#include <QPalette>
#include <QVBoxLayout>

namespace pebbo {

std::unique_ptr<QWidget> makePinnedNotePanel(PetStore *store, const QUuid &id, const QRectF &frame,
                                             const QString &title, PinnedPanelButtons buttons)
{
    // A tool window kept above others, with a title bar whose buttons are chosen explicitly; the
    // close button is added only on request.
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (buttons == PinnedPanelButtons::close)
        flags |= Qt::WindowCloseButtonHint;
    auto panel = std::make_unique<QWidget>(nullptr, flags);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowTitle(title);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(0xFA, 0xF0, 0xCF));
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PinnedNoteView(store, id, panel.get()));
    // The y-up frame is converted to Qt's screen coordinates through the current ScreenSpace.
    panel->setGeometry(ScreenSpace::current().toQt(frame).toRect());
    panel->show();
    panel->raise();
    return panel;
}

void syncPinnedPanels(const LocalState &state, PinnedPanels &panels,
                      const std::function<std::unique_ptr<QWidget>(const QUuid &, int)> &make)
{
    // Pinned notes are gathered in the order of state.notes, so index i is a note's place among
    // the pinned ones.
    QList<QUuid> pinned;
    for (const Note &note : state.notes) {
        if (note.pinned)
            pinned.append(note.id);
    }
    for (auto it = panels.begin(); it != panels.end();) {
        if (!pinned.contains(it->first)) {
            // The panel is closed before erase destroys it through its unique_ptr.
            it->second->close();
            it = panels.erase(it);
        } else {
            ++it;
        }
    }
    // Existing panels are kept even when their note's place changed; make is called only for notes
    // without a panel.
    for (int i = 0; i < pinned.size(); ++i) {
        if (!panels.count(pinned[i]))
            panels.emplace(pinned[i], make(pinned[i], i));
    }
}

} // namespace pebbo
