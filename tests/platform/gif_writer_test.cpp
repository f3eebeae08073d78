#include "platform/gif_writer.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>

using pebbo::GifWriter;

TEST(GifWriter, WritesALoopingAnimationWithWholeHundredthDelaysAndTransparency)
{
    QList<QImage> frames;
    for (const QColor color : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        QImage frame(16, 12, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        for (int y = 2; y < 10; ++y)
            for (int x = 4; x < 12; ++x)
                frame.setPixelColor(x, y, color);
        frames.append(frame);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("walk.gif"));
    ASSERT_TRUE(GifWriter::write(path, frames, 7));

    QImageReader reader(path);
    EXPECT_EQ(reader.imageCount(), 3);
    EXPECT_EQ(reader.loopCount(), -1); // forever
    const QImage first = reader.read();
    EXPECT_EQ(reader.nextImageDelay(), 70);
    EXPECT_EQ(first.size(), QSize(16, 12));
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
    // The quantizer keeps five bits a channel.
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) < 16 && qAbs(a.green() - b.green()) < 16 && qAbs(a.blue() - b.blue()) < 16;
    };
    EXPECT_TRUE(near(first.pixelColor(6, 5), Qt::red)) << first.pixelColor(6, 5).name().toStdString();
    reader.read();
    const QImage third = reader.read();
    EXPECT_TRUE(near(third.pixelColor(6, 5), Qt::blue)) << third.pixelColor(6, 5).name().toStdString();
}

TEST(GifWriter, RefusesNoFramesAndUnwritablePaths)
{
    EXPECT_FALSE(GifWriter::write(QStringLiteral("/tmp/x.gif"), {}, 7));
    QImage frame(4, 4, QImage::Format_ARGB32);
    frame.fill(Qt::red);
    EXPECT_FALSE(GifWriter::write(QStringLiteral("/nonexistent-folder/x.gif"), {frame}, 7));
}
