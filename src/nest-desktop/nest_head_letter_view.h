#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace pebbo {

// The content of a head letter card: the sender, the letter's text (three lines, or all of it in a
// scroll area where it can be selected), an error line, and the buttons. Made afresh on every render of
// the card; 280 points wide and `height` high, on a light palette of its own.
class NestHeadLetterView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> expand;
        std::function<void()> close;
        std::function<void()> read;
    };

    static constexpr int cardWidth = 280;
    static constexpr int padding = 14;
    static constexpr int collapsedLines = 3;
    // Texts of this many characters or more can be expanded.
    static constexpr qsizetype expandableCharacters = 43;

    NestHeadLetterView(const QString &sender, const QString &text, double height, bool expanded, bool saving,
                       const std::optional<QString> &error, Actions actions, QWidget *parent = nullptr);

    // The header's heading: the sender and " 捎来的话".
    static QString heading(const QString &sender);
    // The text as the collapsed card shows it: at most three lines of the card's width, the last one
    // ending in an ellipsis when text remains.
    static QString collapsedText(const QString &text);

    const QString &sender() const { return m_sender; }
    const QString &text() const { return m_text; }
    bool expanded() const { return m_expanded; }
    QLabel *headingLabel() const { return m_heading; }
    QLabel *textLabel() const { return m_textLabel; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QLabel *errorLabel() const { return m_error; }
    // None when the text is too short to expand.
    QAbstractButton *expandButton() const { return m_expand; }
    QAbstractButton *closeButton() const { return m_close; }
    QAbstractButton *keepButton() const { return m_keep; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_sender;
    QString m_text;
    bool m_expanded;
    QLabel *m_heading = nullptr;
    QLabel *m_textLabel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_error = nullptr;
    QAbstractButton *m_expand = nullptr;
    QAbstractButton *m_close = nullptr;
    QAbstractButton *m_keep = nullptr;
};

} // namespace pebbo
