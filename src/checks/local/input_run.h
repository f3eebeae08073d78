#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTextCursor;
class QTextDocument;

namespace pebbo {

// A stretch of text in UTF-16 code units, the unit of Qt's text views and of input methods.
struct TextRange {
    int location = 0;
    int length = 0;
    bool operator==(const TextRange &) const = default;
};

// The text views (QPlainTextEdit, QTextEdit) inside a widget, depth first in child order. A text view
// yields only itself: its viewport and scroll bars are not searched.
QList<QWidget *> textViews(QWidget *view);
// The first of them that is editable, or nullptr.
QWidget *firstEditableTextView(QWidget *view);

// Drives a text view the way an input method does: marked (preedit) text, commits and caret moves go
// in as QInputMethodEvents, so the view's own input-method handling does the work. It reads the view
// back as an input method sees it: the committed text with the marked text in place.
class TextInputClient {
public:
    explicit TextInputClient(QWidget *view = nullptr);

    QWidget *view() const { return m_view; }
    // Empty text and no marked text once the view is gone.
    QString text() const;
    bool hasMarkedText() const;
    TextRange selectedRange() const;

    // Replaces the current marked text, or the selection when there is none, with new marked text;
    // `selected` is the caret inside it.
    void setMarkedText(const QString &marked, TextRange selected) const;
    // Commits text in place of the current marked text, or of the selection when there is none.
    void insertText(const QString &text) const;
    void setSelectedRange(TextRange range) const;
    // The editing command behind Backspace, without a key event: the selection goes, or else the
    // character before the caret.
    void deleteBackward() const;

private:
    QTextDocument *document() const;
    QTextCursor cursor() const;

    QPointer<QWidget> m_view;
};

// The user-perceived characters of a text in order, each as the text it is made of.
QStringList userCharacters(const QString &text);

// The input run's result document: its checks as recorded, "passed" only when every one passed.
QJsonObject inputResult(const QJsonArray &checks);

} // namespace pebbo
