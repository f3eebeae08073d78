#include "platform/text_recognizer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

using pebbo::TextRecognizer;

namespace {

QImage bubble(const QString &text)
{
    QImage image(QSize(260, 44) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(QRect(10, 0, 240, 44), Qt::AlignVCenter | Qt::AlignLeft, text);
    return image;
}

} // namespace

TEST(TextRecognizer, ReadsChineseAndEnglishBack)
{
    EXPECT_EQ(TextRecognizer::recognize(bubble(QStringLiteral("该喝水啦，休息一下"))), QStringLiteral("该喝水啦，休息一下"));
    EXPECT_EQ(TextRecognizer::recognize(bubble(QStringLiteral("Pebbo 2026"))), QStringLiteral("Pebbo2026"));
}

TEST(TextRecognizer, BlankImageReadsAsNothing)
{
    QImage blank(200, 60, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(TextRecognizer::recognize(blank).isEmpty());
    EXPECT_TRUE(TextRecognizer::recognize(QImage()).isEmpty());
}
