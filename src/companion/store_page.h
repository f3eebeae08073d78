#pragma once

#include "companion/nest_palette.h"
#include "store/pet_store.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pebbo {

// A page drawn from the shared store: it keeps nothing of the store's, rebuilds its content from the
// store when the store publishes a change, and changes the store only through its operations.
class StorePage : public QWidget {
    Q_OBJECT
public:
    StorePage(PetStore *store, int spacing, QWidget *parent = nullptr);

    PetStore *store() const { return m_store; }
    // Rebuilds the content from the store now.
    void refresh();

protected:
    // Fills the emptied layout from the store.
    virtual void build(QVBoxLayout *layout, const NestPalette &palette) = 0;
    // Follow every published change of the store but the break clock's countdown ...
    void followAllChanges();
    // ... or only the document's.
    void followDocument();
    QVBoxLayout *pageLayout() const { return m_layout; }

private:
    QPointer<PetStore> m_store;
    QVBoxLayout *m_layout;
};

} // namespace pebbo
