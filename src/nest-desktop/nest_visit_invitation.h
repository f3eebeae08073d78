#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace pebbo {

// The card of one invitation for the account's pets: the friend and the pets by name, a note, "让它去玩",
// "这次不去" and a close button that puts the invitation off without answering. Its texts are fixed when
// it is made. 340 by 190 points on a light palette of its own.
class NestVisitInvitation : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 340;
    static constexpr int cardHeight = 190;
    static inline const QString title = QStringLiteral("朋友来敲门");
    static inline const QString quietNote = QStringLiteral("免打扰中，等你决定。");
    static inline const QString note = QStringLiteral("同意后，它会直接出现在朋友的桌面。");

    NestVisitInvitation(const QString &host, const QString &names, bool quiet, std::function<void()> accept,
                        std::function<void()> decline, std::function<void()> later, QWidget *parent = nullptr);

    // Where the card of a slot stands: 20 points from the right of the visible frame, 25 from its top,
    // each further slot 205 points lower. Y up.
    static QPointF origin(const QRectF &visibleFrame, int slot);

    const QString &host() const { return m_host; }
    const QString &names() const { return m_names; }
    bool quiet() const { return m_quiet; }
    QString message() const;
    QString noteText() const { return m_quiet ? quietNote : note; }
    QAbstractButton *acceptButton() const { return m_accept; }
    QAbstractButton *declineButton() const { return m_decline; }
    QAbstractButton *laterButton() const { return m_later; }
    QLabel *messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_host;
    QString m_names;
    bool m_quiet;
    QLabel *m_message = nullptr;
    QAbstractButton *m_accept = nullptr;
    QAbstractButton *m_decline = nullptr;
    QAbstractButton *m_later = nullptr;
};

} // namespace pebbo
