// Draws the application's images from resources/images.txt, so that no hand-made
// binary is kept in the repository. Usage: imagegen <list> <output folder>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>

namespace {

QColor baseColour(const QString& name)
{
    // A stable colour per image family, so related images match.
    const QString family = name.section(QLatin1Char('_'), 0, 1);
    const uint h = qHash(family) % 360;
    return QColor::fromHsv(static_cast<int>(h), 150, 200);
}

void draw(QImage& img, const QString& name, const QString& label)
{
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = baseColour(name);
    if (name.endsWith(QLatin1String("_O")))
        c = c.lighter(115);
    else if (name.endsWith(QLatin1String("_C")))
        c = c.darker(130);
    else if (name.endsWith(QLatin1String("_G")))
        c = QColor(190, 190, 190);
    else if (name.endsWith(QLatin1String("_S")))
        c = c.darker(110);
    const QRectF r = QRectF(img.rect()).adjusted(1, 1, -1, -1);
    const qreal radius = std::min(r.width(), r.height()) * 0.18;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
    p.setPen(QPen(c.darker(140), 1));
    p.drawPath(path);
    if (!label.isEmpty()) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        // Shrink the label until it fits inside the rounded square with a margin.
        int px = std::max(6, static_cast<int>(std::min(r.width(), r.height()) * 0.5));
        f.setPixelSize(px);
        while (px > 6 && QFontMetricsF(f).horizontalAdvance(label) > r.width() * 0.8) {
            f.setPixelSize(--px);
        }
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, label);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: imagegen <list> <output folder>\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "imagegen: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QTextStream in(&list);
    int line = 0;
    while (!in.atEnd()) {
        ++line;
        const QString text = in.readLine().trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList size = parts.value(1).split(QLatin1Char('x'));
        const int w = size.value(0).toInt(), h = size.value(1).toInt();
        if (parts.size() < 2 || w <= 0 || h <= 0 || w > 4096 || h > 4096) {
            std::fprintf(stderr, "imagegen: line %d: expected <name> <w>x<h>\n", line);
            return 1;
        }
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        draw(img, parts[0], parts.mid(2).join(QLatin1Char(' ')));
        if (!img.save(out + QLatin1Char('/') + parts[0] + QStringLiteral(".png"))) {
            std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(parts[0]));
            return 1;
        }
    }
    return 0;
}
