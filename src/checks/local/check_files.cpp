/*
 * Small helpers shared by self-check runs: a name joined to the result folder, pretty-printed
 * JSON, widget captures at captureScale, and PNG encoding in memory.
 */
#include "checks/local/check_files.h"

#include "core/json_coding.h"
#include "platform/capture.h"

#include <QBuffer>
#include <QDir>

namespace pebbo::CheckFiles {

QString path(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

QByteArray json(const QJsonObject &record)
{
    // QJsonObject keeps its keys sorted at every level.
    return prettyJson(record);
}

QImage render(QWidget *widget)
{
    return Capture::render(widget, captureScale);
}

QByteArray png(const QImage &image)
{
    // A null image, a buffer that will not open, or a failed save all give an empty array, so
    // callers only need to test for emptiness.
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace pebbo::CheckFiles
