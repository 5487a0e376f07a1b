/*
 * Paints a two-colour gradient with a translucent disc over it and encodes the result as JPEG in
 * memory.
 */
#include "JpegImage.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace ZarnTesting {

QByteArray generateJpeg(qint64 seed, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // Seed 5 gives hue 235; the gradient's end and the disc lie 120 and 240 degrees further, at
    // 355 and 115.
    const int hue = static_cast<int>((seed * 47) % 360);
    {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, QColor::fromHsv(hue, 160, 230));
        gradient.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 200, 90));
        painter.fillRect(image.rect(), gradient);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv((hue + 240) % 360, 120, 250, 160));
        // For 320 by 180 this is 90, so the disc has radius 45.
        const int diameter = std::min(size.width(), size.height()) / 2;
        painter.drawEllipse(QPoint(size.width() / 3, size.height() / 2), diameter / 2, diameter / 2);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

}  // namespace ZarnTesting
