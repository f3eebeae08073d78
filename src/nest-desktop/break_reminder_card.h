#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace pebbo {

// The content of the floating break card: a rest that begins ("到点摸鱼啦" with the rest length) or one
// that is over ("休息好啦"), a close button, "知道啦" and "提醒设置". 320 by 175 points with a light
// palette of its own, so a dark desktop theme never reaches it.
class BreakReminderCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 320;
    static constexpr int cardHeight = 175;

    BreakReminderCard(bool resting, int minutes, std::function<void()> close, std::function<void()> settings,
                      QWidget *parent = nullptr);

    bool resting() const { return m_resting; }
    int minutes() const { return m_minutes; }
    QString title() const;
    QString text() const;
    QAbstractButton *closeButton() const { return m_closeButton; }
    QAbstractButton *okButton() const { return m_okButton; }
    QAbstractButton *settingsButton() const { return m_settingsButton; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_resting;
    int m_minutes;
    QAbstractButton *m_closeButton = nullptr;
    QAbstractButton *m_okButton = nullptr;
    QAbstractButton *m_settingsButton = nullptr;
};

} // namespace pebbo
