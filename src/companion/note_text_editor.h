#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace pebbo {

// Edits a note's text in place over a two-way binding. It limits a note to 10000 user-perceived
// characters (an edit past the limit is refused whole, a paste is not cut to fit), commits nothing
// while an input method composes, and takes text from outside without moving the caret of the user's
// own typing.
class NoteTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype characterLimit = 10000;

    struct Binding {
        std::function<QString()> read;
        std::function<void(const QString &)> write;
    };

    explicit NoteTextEditor(Binding binding, QWidget *parent = nullptr);

    // Takes the current binding (edits always reach the note the editor shows now) and brings text
    // changed outside into the view, keeping the selection as far as possible. Call after every change
    // of the binding's source.
    void refresh(Binding binding);
    void refresh();

    // Whether an input method is composing now.
    bool isComposing() const { return !m_preedit.isEmpty(); }
    const QString &lastCommitted() const { return m_lastCommitted; }

    // On a note card the editor is as tall as its text, and never below `minimum`; elsewhere it fills
    // what it is given.
    void setGrowsWithText(int minimum);
    QSize sizeHint() const override;

    // Whether replacing `length` UTF-16 units at `position` with `replacement` may happen.
    bool shouldChangeText(int position, int length, const QString &replacement) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;

private:
    void textDidChange();
    void replaceFromOutside(const QString &text);
    bool allowsReplacingSelection(const QString &replacement) const;

    Binding m_binding;
    QString m_lastCommitted;
    QString m_preedit;
    bool m_updating = false;
    int m_growMinimum = 0;
};

} // namespace pebbo
