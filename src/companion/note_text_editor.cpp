/*
 * A plain-text editor bound to one note through read and write callbacks. Typing flows out through
 * textDidChange, which writes only when the text differs from m_lastCommitted. Store changes flow
 * in through refresh, which replaces the document only when the bound text differs both from
 * m_lastCommitted and from what is shown. m_lastCommitted is the marker that keeps the two
 * directions from echoing each other. A signal blocker plus m_updating keep a programmatic replace
 * from being written back. Key presses, input-method commits and pastes are checked against the
 * character limit in shouldChangeText before the base class applies them.
 */
#include "companion/note_text_editor.h"

#include "core/text_rules.h"
#include "store/color_hex.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>

namespace pebbo {

NoteTextEditor::NoteTextEditor(Binding binding, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_binding(std::move(binding))
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(true);
    QFont font;
    font.setPixelSize(13);
    setFont(font);
    // The base and window colours are transparent so the card or panel behind shows through; only
    // the text colour is fixed.
    QPalette colours = palette();
    colours.setColor(QPalette::Text, colorFromHex(QStringLiteral("#49392D")));
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Window, Qt::transparent);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setCursorWidth(2);
    document()->setDocumentMargin(4);
    setAccessibleName(QStringLiteral("随手便签正文"));

    // The text is loaded under a blocker and before textChanged is connected, so the initial text
    // is never written back to the binding.
    m_lastCommitted = m_binding.read ? m_binding.read() : QString();
    {
        const QSignalBlocker blocker(this);
        setPlainText(m_lastCommitted);
    }
    connect(this, &QPlainTextEdit::textChanged, this, &NoteTextEditor::textDidChange);
}

void NoteTextEditor::refresh(Binding binding)
{
    m_binding = std::move(binding);
    refresh();
}

void NoteTextEditor::refresh()
{
    // Skipped while composing so the preedit text is not thrown away; a later refresh catches up.
    if (isComposing())
        return;
    const QString text = m_binding.read ? m_binding.read() : QString();
    // Matching m_lastCommitted means nothing changed outside since the last exchange, so the view
    // is left alone.
    if (text == m_lastCommitted)
        return;
    m_lastCommitted = text;
    // The view may already show this text, e.g. when the store returns the user's own edit. Then
    // only the marker moves, and the caret and undo history stay.
    if (toPlainText() == text)
        return;
    replaceFromOutside(text);
}

void NoteTextEditor::replaceFromOutside(const QString &text)
{
    const QTextCursor old = textCursor();
    // The selection is kept as start and length whichever way it was dragged.
    const int location = std::min(old.anchor(), old.position());
    const int length = std::abs(old.position() - old.anchor());
    const int scroll = verticalScrollBar()->value();
    m_updating = true;
    {
        const QSignalBlocker blocker(this);
        // setPlainText also empties the undo history, so undo cannot bring back text the store dropped.
        setPlainText(text);
    }
    m_updating = false;
    const int end = int(text.size());
    // Clamps the old selection into the new text: a selection of 8..12 in a text now 10 long
    // becomes start 8, length 2.
    const int newLocation = std::min(end, location);
    const int newLength = std::max(0, std::min(length, end - newLocation));
    QTextCursor cursor(document());
    cursor.setPosition(newLocation);
    cursor.setPosition(newLocation + newLength, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    // The scroll position is restored after setTextCursor, which may have scrolled to show the
    // caret.
    verticalScrollBar()->setValue(scroll);
}

void NoteTextEditor::textDidChange()
{
    // Nothing is written during an outside replace or a composition. When a composition ends,
    // inputMethodEvent calls this again.
    if (m_updating || isComposing())
        return;
    const QString text = toPlainText();
    if (text == m_lastCommitted)
        return;
    m_lastCommitted = text;
    if (m_binding.write)
        m_binding.write(text);
}

void NoteTextEditor::setGrowsWithText(int minimum)
{
    m_growMinimum = minimum;
    setMinimumHeight(minimum);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every change of the layout's size asks the parent layout for a new sizeHint, so the card
    // grows and shrinks with the text.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
    updateGeometry();
}

QSize NoteTextEditor::sizeHint() const
{
    const QSize base = QPlainTextEdit::sizeHint();
    if (m_growMinimum <= 0)
        return base;
    // The plain-text layout measures its height in lines.
    const double lines = document()->documentLayout()->documentSize().height();
    // With 5 lines at a line spacing of 16 and a margin of 4, this gives 5*16 + 8 + 4 = 92; a
    // minimum of 110 then wins.
    const int height = int(lines * fontMetrics().lineSpacing() + 2 * document()->documentMargin()) + 4;
    return {base.width(), std::max(m_growMinimum, height)};
}

bool NoteTextEditor::shouldChangeText(int position, int length, const QString &replacement) const
{
    if (isComposing())
        return true;
    const QString current = toPlainText();
    // Out-of-range arguments are let through rather than refused.
    if (position < 0 || length < 0 || position + length > current.size())
        return true;
    QString result = current;
    result.replace(position, length, replacement);
    // Counted with characterCount, not UTF-16 length: a result of exactly 10000 passes and 10001
    // is refused.
    return characterCount(result) <= characterLimit;
}

bool NoteTextEditor::allowsReplacingSelection(const QString &replacement) const
{
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    // With no selection the length is 0, so the check is a pure insert at the caret.
    return shouldChangeText(start, cursor.selectionEnd() - start, replacement);
}

void NoteTextEditor::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    // Only printable text typed without Control, Alt or Meta is checked, so shortcuts, Backspace
    // and the arrow keys always reach the base class.
    const bool isShortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!isShortcut && !typed.isEmpty() && typed.at(0).isPrint() && !allowsReplacingSelection(typed)) {
        event->accept();
        return;
    }
    // Return and Enter are checked separately as a newline, since their key text is not printable
    // and the first test skips them.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isShortcut &&
        !allowsReplacingSelection(QStringLiteral("\n"))) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteTextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // Edits made during a composition are never refused; only a commit without one is checked.
    const bool wasComposing = isComposing();
    if (!wasComposing && !event->commitString().isEmpty() && event->preeditString().isEmpty()) {
        const QTextCursor cursor = textCursor();
        // The event's replacement range is added to the current selection; the start is clamped to
        // 0 in the call below.
        const int start = cursor.selectionStart() + event->replacementStart();
        const int length = (cursor.selectionEnd() - cursor.selectionStart()) + event->replacementLength();
        if (!shouldChangeText(std::max(0, start), length, event->commitString())) {
            event->accept();
            return;
        }
    }
    // m_preedit is set before the base handler runs, so textChanged fired inside it sees the new
    // composing state. When a composition ends, the extra call below finds the text already
    // committed and returns.
    m_preedit = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
    if (wasComposing && !isComposing())
        textDidChange();
}

bool NoteTextEditor::canInsertFromMimeData(const QMimeData *source) const
{
    // Any source with text is accepted, and only its plain text is inserted.
    return source->hasText();
}

void NoteTextEditor::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    // A paste that would go over the limit is dropped whole.
    if (!allowsReplacingSelection(source->text()))
        return;
    textCursor().insertText(source->text());
    ensureCursorVisible();
}

} // namespace pebbo
