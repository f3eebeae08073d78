#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace pebbo {

// A label with a minus and a plus button that step a whole number within a range. It writes only when
// the user presses a button; showing a value never writes it back, even when it lies outside the range.
class Stepper : public QWidget {
    Q_OBJECT
public:
    Stepper(qint64 minimum, qint64 maximum, qint64 step, QWidget *parent = nullptr);

    // Shows a stored value and the label text; emits nothing.
    void present(qint64 value, const QString &label);
    qint64 value() const { return m_value; }
    QString labelText() const;
    QToolButton *decrementButton() const { return m_minus; }
    QToolButton *incrementButton() const { return m_plus; }

signals:
    void stepped(qint64 value);

private:
    void press(int direction);

    qint64 m_minimum;
    qint64 m_maximum;
    qint64 m_step;
    qint64 m_value = 0;
    QLabel *m_label;
    QToolButton *m_minus;
    QToolButton *m_plus;
};

} // namespace pebbo
