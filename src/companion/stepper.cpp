/*
 * A small number picker made of a plain-text label beside minus and plus tool buttons. present()
 * stores the value, sets the label and enables or disables the buttons. A click steps the held
 * value, clamps it to the range and emits stepped. press() never changes the label, so the text
 * changes only on the next present().
 */
#include "companion/stepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace pebbo {

Stepper::Stepper(qint64 minimum, qint64 maximum, qint64 step, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_label(new QLabel(this))
    , m_minus(new QToolButton(this))
    , m_plus(new QToolButton(this))
{
    m_label->setTextFormat(Qt::PlainText);
    m_minus->setText(QStringLiteral("−"));
    m_plus->setText(QStringLiteral("+"));
    m_minus->setAccessibleName(QStringLiteral("减少"));
    m_plus->setAccessibleName(QStringLiteral("增加"));
    for (QToolButton *button : {m_minus, m_plus})
        button->setFixedSize(24, 22);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_label);
    layout->addSpacing(4);
    layout->addWidget(m_minus);
    layout->addWidget(m_plus);
    layout->addStretch(1);
    connect(m_minus, &QToolButton::clicked, this, [this] { press(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { press(1); });
}

void Stepper::present(qint64 value, const QString &label)
{
    m_value = value;
    m_label->setText(label);
    // Each button is disabled at its bound. A value outside the range turns off only one button:
    // with range 0 to 10 and value 12, plus is disabled and minus stays on.
    m_minus->setEnabled(value > m_minimum);
    m_plus->setEnabled(value < m_maximum);
}

QString Stepper::labelText() const
{
    return m_label->text();
}

void Stepper::press(int direction)
{
    // Clamps at the bound. With step 5, range 0 to 12 and value 10, plus gives 12; pressing plus
    // again gives 12, so nothing is emitted.
    const qint64 next =
        direction > 0 ? std::min(m_value + m_step, m_maximum) : std::max(m_value - m_step, m_minimum);
    if (next == m_value)
        return;
    // The held value moves on at once, so a second click before the next present() steps from the
    // new value.
    m_value = next;
    emit stepped(next);
}

} // namespace pebbo
