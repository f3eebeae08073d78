/*
 * Tests NoteTextEditor, an editor that reads and writes its text through a Binding of a getter and
 * a setter, together with NotesView and PinnedNoteView working over a shared store. Bound ties an
 * editor to a plain string and counts writes, so a test can tell exactly when the editor pushes
 * text out. The cases cover the 10,000-character limit and how characters are counted,
 * input-method composition holding back writes and outside refreshes, refreshing after the text
 * was shortened elsewhere, and the notes page with its cards, its pin button and a pinned note
 * window editing the same note.
 */
#include "companion/note_text_editor.h"

#include "companion/empty_card.h"
#include "companion/notes_view.h"
#include "companion/pinned_note_view.h"
#include "companion/symbol.h"
#include "companion_fixture.h"
#include "core/text_rules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

// An editor over a plain text variable that counts its writes.
struct Bound {
    QString text;
    // The number of times the editor called the setter; a refused edit leaves it unchanged.
    int writes = 0;
    // The getter returns text; the setter stores the new text and counts the write.
    NoteTextEditor editor{NoteTextEditor::Binding{[this] { return text; },
                                                  [this](const QString &t) {
                                                      text = t;
                                                      ++writes;
                                                  }}};
    explicit Bound(QString initial)
        : text(std::move(initial))
    {
        // refresh loads the bound text into the editor; the caret then moves to the end so typed
        // text is appended.
        editor.refresh();
        QTextCursor end = editor.textCursor();
        end.movePosition(QTextCursor::End);
        editor.setTextCursor(end);
    }
    void type(const QString &t)
    {
        // A key press with key code 0 that carries only text stands in for typing those
        // characters.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, t);
        QCoreApplication::sendEvent(&editor, &press);
    }
    void paste(const QString &t)
    {
        // paste reads the system clipboard, so the text is put there first.
        QGuiApplication::clipboard()->setText(t);
        editor.paste();
    }
};

} // namespace

TEST(NoteTextEditor, TypingAndPastingStopAtTenThousandCharacters)
{
    // 9999 characters plus "b" make 10,000, which is accepted with one write; "c" would make
    // 10,001, so it is refused and no write happens.
    Bound bound(QString(9999, QLatin1Char('a')));
    bound.type(QStringLiteral("b"));
    EXPECT_EQ(characterCount(bound.text), 10000);
    EXPECT_EQ(bound.writes, 1);
    bound.type(QStringLiteral("c"));
    EXPECT_EQ(characterCount(bound.text), 10000);
    EXPECT_EQ(bound.writes, 1);

    // 9999 characters plus a two-character paste would make 10,001, one over the limit.
    Bound pasting(QString(9999, QLatin1Char('a')));
    pasting.paste(QStringLiteral("xy"));
    EXPECT_EQ(pasting.writes, 0); // refused whole, not cut
    EXPECT_EQ(pasting.editor.toPlainText().size(), 9999);

    // A full note may take a paste of as many characters as the selection it replaces.
    Bound full(QString(10000, QLatin1Char('a')));
    QTextCursor select = full.editor.textCursor();
    select.setPosition(0);
    select.setPosition(5, QTextCursor::KeepAnchor);
    full.editor.setTextCursor(select);
    // The arguments are the position, the length replaced and the new text: replacing 5 with 5
    // keeps 10,000, but replacing 5 with 6 would give 10,001.
    EXPECT_TRUE(full.editor.shouldChangeText(0, 5, QStringLiteral("12345")));
    full.paste(QStringLiteral("12345"));
    EXPECT_EQ(full.writes, 1);
    EXPECT_TRUE(full.text.startsWith(QStringLiteral("12345")));
    EXPECT_FALSE(full.editor.shouldChangeText(0, 5, QStringLiteral("123456")));
    // An emoji of several code points counts once.
    Bound emoji(QString(9999, QLatin1Char('a')));
    // A family emoji counts as one character, so adding it to 9999 makes exactly 10,000.
    EXPECT_TRUE(emoji.editor.shouldChangeText(9999, 0, QStringLiteral("👨‍👩‍👧")));
}

TEST(NoteTextEditor, NothingReachesTheStoreWhileAnInputMethodComposes)
{
    Bound bound(QStringLiteral("你"));
    // A preedit string with no attributes opens a composition; the editor then reports composing
    // and writes nothing.
    QInputMethodEvent compose(QStringLiteral("hao"), {});
    QCoreApplication::sendEvent(&bound.editor, &compose);
    EXPECT_TRUE(bound.editor.isComposing());
    EXPECT_EQ(bound.writes, 0);
    // Text from outside waits while a composition is open.
    bound.text = QStringLiteral("别处改过");
    bound.editor.refresh();
    EXPECT_EQ(bound.editor.toPlainText(), "你");
    // The bound value is put back without a refresh; the commit below writes the editor's own text
    // anyway.
    bound.text = QStringLiteral("你");

    // An event carrying only a commit string closes the composition, and the committed text is
    // written once.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("好"));
    QCoreApplication::sendEvent(&bound.editor, &commit);
    EXPECT_FALSE(bound.editor.isComposing());
    EXPECT_EQ(bound.text, "你好");
    EXPECT_EQ(bound.writes, 1);

    // During a composition the limit is not applied.
    Bound full(QString(10000, QLatin1Char('a')));
    // A composition is open on a full note, so a change that would pass 10,000 is still allowed.
    QInputMethodEvent start(QStringLiteral("x"), {});
    QCoreApplication::sendEvent(&full.editor, &start);
    EXPECT_TRUE(full.editor.shouldChangeText(0, 0, QStringLiteral("xx")));
}

TEST(NoteTextEditor, ShortenedTextFromOutsideClampsTheCaretAndClearsUndo)
{
    // Typing makes one write and leaves undo history. A refresh after outside shortening replaces
    // the text, clamps the caret to at most 3 and clears undo, and it writes nothing back, so
    // writes stays at 1.
    Bound bound(QStringLiteral("abcdefgh"));
    bound.type(QStringLiteral("i"));
    EXPECT_TRUE(bound.editor.document()->isUndoAvailable());
    bound.text = QStringLiteral("abc");
    bound.editor.refresh();
    EXPECT_EQ(bound.editor.toPlainText(), "abc");
    EXPECT_LE(bound.editor.textCursor().position(), 3);
    EXPECT_FALSE(bound.editor.document()->isUndoAvailable());
    EXPECT_EQ(bound.writes, 1);
}

TEST(NotesView, CardsPinsAndTheSharedEditorOfAPinnedNote)
{
    CompanionFixture fixture;
    NotesView view(fixture.store.get(), fixture.host.get());
    ASSERT_NE(view.emptyCard(), nullptr);
    EXPECT_EQ(view.emptyCard()->icon(), "note.text");
    EXPECT_EQ(view.emptyCard()->text(), "给灵光一现，留一个小角落。");
    // Adding a note removes the empty card and creates an editor for the new note.
    CompanionFixture::one<QAbstractButton>(&view, "addNote")->click();
    EXPECT_EQ(view.emptyCard(), nullptr);
    const QUuid id = fixture.store->state().notes.first().id;
    ASSERT_NE(view.editor(id), nullptr);

    QAbstractButton *pin = CompanionFixture::one<QAbstractButton>(view.card(id), "pin");
    EXPECT_EQ(pin->toolTip(), "贴到桌面");
    int rebuilt = 0;
    // Counts calls of the store's pinned-notes hook; the final check needs at least two calls
    // across the pin and the delete.
    fixture.store->onPinnedNotesChange = [&rebuilt] { ++rebuilt; };
    pin->click();
    EXPECT_TRUE(fixture.store->state().notes.first().pinned);
    EXPECT_EQ(pin->toolTip(), "从桌面收起");
    EXPECT_EQ(pin->findChild<SymbolView *>()->name(), "pin.fill");

    // The pinned view works over the same store and note id as the page card.
    PinnedNoteView pinned(fixture.store.get(), id);
    EXPECT_EQ(pinned.headerText(), "Pebbo 的小窝 · 随手记");
    NoteTextEditor *pageEditor = view.editor(id);
    pageEditor->setFocus();
    // Typing into the page editor updates the store, and the pinned view's editor shows the same
    // text.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("嗨"));
    QCoreApplication::sendEvent(pageEditor, &press);
    EXPECT_EQ(fixture.store->state().notes.first().text, "嗨");
    EXPECT_EQ(pinned.editor()->toPlainText(), "嗨");

    // A card's editor is at least 110 high and grows with its text instead of hiding it.
    EXPECT_EQ(pageEditor->sizeHint().height(), 110);
    // Ten lines push the height hint above 160.
    fixture.store->updateNote(id, QStringLiteral("一\n二\n三\n四\n五\n六\n七\n八\n九\n十"));
    EXPECT_GT(pageEditor->sizeHint().height(), 160);

    NestDecoration named;
    named.name = QStringLiteral("阁楼");
    // The pinned header follows the decoration name as it changes.
    fixture.store->setDecoration(named);
    EXPECT_EQ(pinned.headerText(), "阁楼 · 随手记");

    // Trash deletes the note and removes its card from the view.
    CompanionFixture::one<QAbstractButton>(view.card(id), "trash")->click();
    EXPECT_TRUE(fixture.store->state().notes.isEmpty());
    EXPECT_EQ(view.card(id), nullptr);
    EXPECT_GE(rebuilt, 2);
}
