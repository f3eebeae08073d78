/*
 * The card inside a desktop panel for one pinned note, kept in step with the store through
 * stateChanged. sync() rewrites the header from the nest's name and asks the editor to refresh.
 * The editor reads and writes the note by id through a guarded store pointer. The close button
 * calls pinNote for this id, the same call the notes page's pin button makes.
 */
#include "companion/pinned_note_view.h"

#include "companion/companion_ui.h"
#include "companion/note_text_editor.h"
#include "companion/notes_view.h"
#include "companion/surface.h"
#include "companion/symbol.h"
#include "store/pet_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pebbo {

PinnedNoteView::PinnedNoteView(PetStore *store, const QUuid &id, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_id(id)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    // The header and close icon use black at alpha 217 rather than the palette, matching the fixed
    // paper behind them.
    m_header = CompanionUi::label(QString(), CompanionUi::font(11, QFont::Medium), QColor(0, 0, 0, 217),
                                  false, this);
    header->addWidget(m_header, 1);
    auto *close = new ContentButton;
    close->setObjectName(QStringLiteral("close"));
    close->setAccessibleName(QStringLiteral("xmark"));
    auto *closeLayout = new QHBoxLayout(close);
    closeLayout->setContentsMargins(2, 2, 2, 2);
    auto *icon = new SymbolView(QStringLiteral("xmark"), 12, close);
    icon->setColor(QColor(0, 0, 0, 217));
    closeLayout->addWidget(icon);
    close->finishContent();
    // The button and editor closures hold this guarded pointer, so they do nothing after the store
    // is destroyed.
    QPointer<PetStore> guarded = store;
    connect(close, &QAbstractButton::clicked, this, [guarded, id] {
        if (guarded)
            guarded->pinNote(id);
    });
    header->addWidget(close);
    layout->addLayout(header);
    // The same binding as a card on the notes page, so edits in either place reach the same note
    // by id.
    m_editor = new NoteTextEditor(NoteTextEditor::Binding{[guarded, id] {
                                                              return guarded
                                                                         ? NotesView::noteText(*guarded, id)
                                                                         : QString();
                                                          },
                                                          [guarded, id](const QString &text) {
                                                              if (guarded)
                                                                  guarded->updateNote(id, text);
                                                          }},
                                  this);
    layout->addWidget(m_editor, 1);
    // Every store change reruns sync; the direct call sets the header and text at construction.
    connect(store, &PetStore::stateChanged, this, &PinnedNoteView::sync);
    sync();
}

QString PinnedNoteView::headerText() const
{
    return m_header->text();
}

void PinnedNoteView::sync()
{
    if (!m_store)
        return;
    const std::optional<NestDecoration> &decoration = m_store->state().decoration;
    // With no decoration stored yet, the name of a default-constructed decoration is used.
    const QString name = decoration ? decoration->name : NestDecoration().name;
    m_header->setText(name + QStringLiteral(" · 随手记"));
    // Refreshed on every store change; the editor ignores changes to other notes because its own
    // text is unchanged.
    m_editor->refresh();
}

void PinnedNoteView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole widget is painted paper; the 16 px layout margins leave a paper border around the
    // editor.
    painter.fillRect(rect(), NotesView::paperColor());
}

} // namespace pebbo
