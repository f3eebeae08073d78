#pragma once

#include "companion/nest_palette.h"
#include "store/pet_store.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <map>

class QVBoxLayout;

namespace pebbo {

class EmptyCard;
class NoteTextEditor;

// The notes page: a header with "plus", the empty-state card or one paper card per note in the store's
// order. Cards live as long as their note, so an editor keeps its caret and undo history while the
// user types.
class NotesView : public QWidget {
    Q_OBJECT
public:
    explicit NotesView(PetStore *store, QWidget *parent = nullptr);

    // The editor of a note's card, or nullptr.
    NoteTextEditor *editor(const QUuid &id) const;
    QWidget *card(const QUuid &id) const;
    EmptyCard *emptyCard() const { return m_empty; }

    // The paper colour of note cards and pinned cards.
    static QColor paperColor();
    // The note's text, empty when the store has no such note.
    static QString noteText(const PetStore &store, const QUuid &id);

private:
    void sync();
    QWidget *makeCard(const QUuid &id);
    void syncCard(QWidget *card, bool pinned);

    QPointer<PetStore> m_store;
    QVBoxLayout *m_cardsLayout = nullptr;
    EmptyCard *m_empty = nullptr;
    std::map<QUuid, QWidget *> m_cards;
};

} // namespace pebbo
