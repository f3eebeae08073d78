#include "platform/text_recognizer.h"

#include <QPainter>
#include <QRegularExpression>

#include <omp.h>
#include <tesseract/baseapi.h>

#include <memory>

namespace pebbo {

namespace {

// Recognition is reliable with a white margin around the text and the capture's own resolution;
// thresholding or upscaling made it misread characters.
constexpr int kMargin = 20;

QImage withMargin(const QImage &image)
{
    QImage padded(image.width() + 2 * kMargin, image.height() + 2 * kMargin, QImage::Format_RGB888);
    padded.fill(Qt::white);
    QPainter painter(&padded);
    painter.drawImage(kMargin, kMargin, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    painter.end();
    return padded;
}

} // namespace

QString TextRecognizer::recognize(const QImage &image)
{
    if (image.isNull())
        return {};
    // tesseract's OpenMP workers only compete with each other for a small bubble; on a busy machine
    // they made one recognition take a minute instead of a second.
    omp_set_num_threads(1);
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0)
        return {};
    api.SetPageSegMode(tesseract::PSM_AUTO);
    const QImage page = withMargin(image);
    api.SetImage(page.constBits(), page.width(), page.height(), 3, int(page.bytesPerLine()));
    api.SetSourceResolution(144);
    const std::unique_ptr<char[]> text(api.GetUTF8Text());
    api.End();
    QString result = text ? QString::fromUtf8(text.get()) : QString();
    result.remove(QRegularExpression(QStringLiteral("\\s")));
    return result;
}

} // namespace pebbo
