#pragma once

#include "store/pet_store.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;

namespace pebbo {

class NoteTextEditor;

// The card inside a pinned note's desktop panel: the nest's name, a close button that un-pins the note
// and the note's editor, on paper. It fills the size its host gives it.
class PinnedNoteView : public QWidget {
    Q_OBJECT
public:
    PinnedNoteView(PetStore *store, const QUuid &id, QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    NoteTextEditor *editor() const { return m_editor; }
    QString headerText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    QPointer<PetStore> m_store;
    QUuid m_id;
    QLabel *m_header;
    NoteTextEditor *m_editor;
};

} // namespace pebbo
