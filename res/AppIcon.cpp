#include "res/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A board (green, with pins) and a quill across it, in a 64-unit square.
QPixmap DrawIcon(int nSize)
{
    QPixmap pixmap(nSize, nSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(nSize / 64.0, nSize / 64.0);

    // Pins on the left and right edges of the chip.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xB0, 0xB6, 0xBE));
    for (int i = 0; i < 5; ++i) {
        painter.drawRect(QRectF(6, 14 + i * 8, 6, 3));
        painter.drawRect(QRectF(52, 14 + i * 8, 6, 3));
    }
    // The chip body.
    painter.setBrush(QColor(0x1F, 0x6F, 0x4A));
    painter.setPen(QPen(QColor(0x0E, 0x3B, 0x27), 2));
    painter.drawRoundedRect(QRectF(11, 8, 42, 48), 4, 4);
    // A signal trace.
    painter.setPen(QPen(QColor(0xE8, 0xC5, 0x47), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath trace;
    trace.moveTo(16, 46);
    trace.lineTo(24, 46);
    trace.lineTo(28, 38);
    trace.lineTo(33, 50);
    trace.lineTo(37, 42);
    trace.lineTo(47, 42);
    painter.drawPath(trace);
    // The quill, from upper right down to the chip.
    QPainterPath feather;
    feather.moveTo(60, 2);
    feather.cubicTo(44, 6, 30, 16, 22, 34);
    feather.cubicTo(34, 28, 48, 20, 60, 2);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x38), 1.2));
    painter.setBrush(QColor(0xF4, 0xF1, 0xEA));
    painter.drawPath(feather);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x38), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(58, 4), QPointF(20, 38));
    return pixmap;
}

} // namespace

QIcon AppIcon()
{
    QIcon icon;
    for (int nSize : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(DrawIcon(nSize));
    return icon;
}
