/*
 * Keeps one paper card per store note, in step with PetStore::stateChanged. sync() first removes
 * cards whose note is gone, then shows or removes the empty-state card. It then creates missing
 * cards, moves each to its note's index, and refreshes its pin button and editor. Cards are keyed
 * by note id in m_cards and reused across syncs, so an editor survives every store change except
 * its note's deletion. Card buttons and editor bindings capture a guarded store pointer and the
 * note id, so they act on the store directly and do nothing once it is gone.
 */
#include "companion/notes_view.h"

#include "companion/cocoa_button.h"
#include "companion/companion_ui.h"
#include "companion/empty_card.h"
#include "companion/note_text_editor.h"
#include "companion/surface.h"
#include "companion/symbol.h"
#include "store/color_hex.h"
#include "store/pet_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pebbo {

namespace {

// A fixed-size icon button with 2 px padding. The icon keeps the object name "icon", and an empty
// tip leaves the button without a tooltip.
ContentButton *cardButton(const QString &symbol, const QString &tip)
{
    auto *button = new ContentButton;
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *icon = new SymbolView(symbol, 15, button);
    icon->setColor(colorFromHex(QStringLiteral("#3F3027")));
    icon->setObjectName(QStringLiteral("icon"));
    layout->addWidget(icon);
    button->finishContent();
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setToolTip(tip);
    return button;
}

} // namespace

QColor NotesView::paperColor()
{
    // A fixed colour that does not follow the nest palette, shared by note cards and pinned
    // panels.
    return QColor::fromRgbF(0.98f, 0.94f, 0.81f, 1.0f);
}

QString NotesView::noteText(const PetStore &store, const QUuid &id)
{
    // A linear search by id; the first match wins.
    for (const Note &note : store.state().notes) {
        if (note.id == id)
            return note.text;
    }
    return {};
}

NotesView::NotesView(PetStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    // The palette is read once from the parent, so the header colours don't follow later palette
    // changes. With no parent it is the default palette.
    const NestPalette palette = nestPalette(parent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(CompanionUi::label(QStringLiteral("想到什么，就写下来。"),
                                         CompanionUi::font(24, QFont::DemiBold), palette.text(), true));
    titles->addWidget(CompanionUi::label(QStringLiteral("只保存在你的 Mac，可以贴到桌面。"),
                                         CompanionUi::font(12), withOpacity(palette.text(), 0.72), true));
    header->addLayout(titles, 1);
    auto *plus = CocoaButton::withSymbol(QStringLiteral("plus"), this);
    plus->setObjectName(QStringLiteral("addNote"));
    plus->setAccessibleName(QStringLiteral("plus"));
    connect(plus, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            m_store->addNote();
    });
    header->addWidget(plus);
    layout->addLayout(header);

    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(18);
    layout->addLayout(m_cardsLayout);
    // Every store change reruns sync; the direct call fills the page at construction.
    connect(store, &PetStore::stateChanged, this, &NotesView::sync);
    sync();
}

NoteTextEditor *NotesView::editor(const QUuid &id) const
{
    const auto found = m_cards.find(id);
    return found == m_cards.end() ? nullptr : found->second->findChild<NoteTextEditor *>();
}

QWidget *NotesView::card(const QUuid &id) const
{
    const auto found = m_cards.find(id);
    return found == m_cards.end() ? nullptr : found->second;
}

void NotesView::sync()
{
    if (!m_store)
        return;
    const QList<Note> &notes = m_store->state().notes;
    // Cards of notes that went away go; the others stay with their editors.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        const bool present =
            std::any_of(notes.begin(), notes.end(), [&](const Note &n) { return n.id == it->first; });
        if (present) {
            ++it;
            continue;
        }
        // The card leaves the layout and is hidden at once, but is deleted later. The trash button
        // that triggered this sync is still inside its click signal at this point.
        m_cardsLayout->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        it = m_cards.erase(it);
    }
    // The empty card is created once, at index 0, and removed as soon as any note exists.
    if (notes.isEmpty() && !m_empty) {
        m_empty =
            new EmptyCard(QStringLiteral("note.text"), QStringLiteral("给灵光一现，留一个小角落。"), this);
        m_cardsLayout->insertWidget(0, m_empty);
    } else if (!notes.isEmpty() && m_empty) {
        m_cardsLayout->removeWidget(m_empty);
        m_empty->hide();
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    // Layout index and note index line up because the empty card is gone whenever there are notes.
    for (int index = 0; index < notes.size(); ++index) {
        const Note &note = notes.at(index);
        QWidget *card = this->card(note.id);
        if (!card) {
            card = makeCard(note.id);
            m_cards[note.id] = card;
        }
        // A card is moved only when out of place. For [A, B] becoming [B, A], B moves from 1 to 0,
        // and A is then already at 1.
        if (m_cardsLayout->indexOf(card) != index) {
            m_cardsLayout->removeWidget(card);
            m_cardsLayout->insertWidget(index, card);
        }
        syncCard(card, note.pinned);
    }
}

QWidget *NotesView::makeCard(const QUuid &id)
{
    // The card's fill ignores the palette it is given and always uses paperColor.
    auto *card = new Surface(SurfaceStyle{12, [](const NestPalette &) { return paperColor(); }, {}, 1}, this);
    // Each card gets an object name built from its note id.
    card->setObjectName(QStringLiteral("note:") + id.toString(QUuid::WithoutBraces));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(CompanionUi::label(QStringLiteral("随手记"), CompanionUi::font(11, QFont::Medium),
                                         colorFromHex(QStringLiteral("#78695B")), false, card));
    header->addStretch(1);
    auto *pin = cardButton(QStringLiteral("pin"), QStringLiteral("贴到桌面"));
    pin->setObjectName(QStringLiteral("pin"));
    auto *trash = cardButton(QStringLiteral("trash"), QString());
    trash->setObjectName(QStringLiteral("trash"));
    trash->setAccessibleName(QStringLiteral("trash"));
    // The closures capture this guarded copy and the id, not the view, so a click after the store
    // is destroyed does nothing.
    QPointer<PetStore> store = m_store;
    connect(pin, &QAbstractButton::clicked, this, [store, id] {
        if (store)
            store->pinNote(id);
    });
    connect(trash, &QAbstractButton::clicked, this, [store, id] {
        if (store)
            store->deleteNote(id);
    });
    header->addWidget(pin);
    header->addWidget(trash);
    layout->addLayout(header);
    // The read side looks the note up by id on every refresh, so the editor always shows the
    // store's current text for this note.
    auto *editor = new NoteTextEditor(
        NoteTextEditor::Binding{[store, id] { return store ? noteText(*store, id) : QString(); },
                                [store, id](const QString &text) {
                                    if (store)
                                        store->updateNote(id, text);
                                }},
        card);
    editor->setGrowsWithText(110);
    layout->addWidget(editor);
    return card;
}

void NotesView::syncCard(QWidget *card, bool pinned)
{
    // The pinned state switches the tooltip, accessible name and icon together.
    if (auto *pin = card->findChild<ContentButton *>(QStringLiteral("pin"))) {
        pin->setToolTip(pinned ? QStringLiteral("从桌面收起") : QStringLiteral("贴到桌面"));
        pin->setAccessibleName(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
        if (auto *icon = pin->findChild<SymbolView *>())
            icon->setName(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    }
    // Called for every card on every sync; the editor itself leaves unchanged text alone.
    if (auto *editor = card->findChild<NoteTextEditor *>())
        editor->refresh();
}

} // namespace pebbo
