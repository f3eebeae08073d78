// A small helper for the desktop tests on a virtual display:
//   local_x11_probe grab FILE.png          writes a picture of the whole screen
//   local_x11_probe target LOGFILE         shows a plain window over the whole screen and logs each press
//   local_x11_probe spots FILE.png X Y W H  in that rectangle, finds a pixel of the pet nearest its centre
//                                          and one where the target window shows through: "dog X Y", "clear X
//                                          Y"
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QWidget>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

class Target : public QWidget {
public:
    explicit Target(const QString &path)
        : m_file(path)
    {
        m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        setWindowTitle(QStringLiteral("click-target"));
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(70, 110, 160));
        setPalette(palette);
        setAutoFillBackground(true);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint p = event->globalPosition().toPoint();
        m_file.write(QStringLiteral("press %1 %2\n").arg(p.x()).arg(p.y()).toUtf8());
    }

private:
    QFile m_file;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("grab")) {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        return shot.save(args[2]) ? 0 : 1;
    }
    if (args.size() >= 3 && args[1] == QLatin1String("target")) {
        Target target(args[2]);
        target.setGeometry(QGuiApplication::primaryScreen()->geometry());
        target.show();
        return app.exec();
    }
    if (args.size() >= 7 && args[1] == QLatin1String("spots")) {
        const QImage image(args[2]);
        const QRect area(args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt());
        const auto isBackground = [&image](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return std::abs(c.red() - 70) + std::abs(c.green() - 110) + std::abs(c.blue() - 160) < 12;
        };
        // The pet: the opaque pixel nearest the middle of the lower half, with opaque neighbours.
        const QPoint centre(area.center().x(), area.top() + area.height() * 3 / 4);
        QPoint dog(-1, -1);
        int best = INT_MAX;
        for (int y = area.top() + 2; y < area.bottom() - 2; ++y) {
            for (int x = area.left() + 2; x < area.right() - 2; ++x) {
                if (isBackground(x, y) || isBackground(x - 2, y) || isBackground(x + 2, y) ||
                    isBackground(x, y - 2) || isBackground(x, y + 2))
                    continue;
                const int d = (QPoint(x, y) - centre).manhattanLength();
                if (d < best) {
                    best = d;
                    dog = QPoint(x, y);
                }
            }
        }
        QPoint clear(-1, -1);
        for (int y = area.top() + 3; y < area.bottom() && clear.x() < 0; y += 3) {
            for (int x = area.left() + 3; x < area.right(); x += 3) {
                if (isBackground(x, y) && isBackground(x - 2, y) && isBackground(x + 2, y)) {
                    clear = QPoint(x, y);
                    break;
                }
            }
        }
        std::printf("dog %d %d\nclear %d %d\n", dog.x(), dog.y(), clear.x(), clear.y());
        return image.isNull() || dog.x() < 0 || clear.x() < 0 ? 1 : 0;
    }
    std::fputs("usage: local_x11_probe grab FILE | target LOG | spots FILE X Y W H\n", stderr);
    return 2;
}
