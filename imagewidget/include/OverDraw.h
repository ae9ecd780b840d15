#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

class TarnImageControl;

// Overlay items of a TarnImageDisplay. The display creates and owns them; the
// caller keeps the returned pointer as a handle, may change the fields and
// removes the item through the display (eraseOverDraw / clearOverDraw).

struct OverDraw
{
    int type = -1;        // type code of the concrete record (0 ... 4)
    double opacity = 1.0; // painter opacity for this item
    virtual ~OverDraw() = default;
};

struct OverDraw_Line : OverDraw
{
    static constexpr int TypeCode = 0;
    QPointF pt1;
    QPointF pt2;
    QColor color;
};

struct OverDraw_Rect : OverDraw
{
    static constexpr int TypeCode = 1;
    QRect rect;
    QColor lineColor;
    QColor fillColor;
};

struct OverDraw_Circle : OverDraw
{
    static constexpr int TypeCode = 2;
    QPointF center;
    double radius = 0.0;
    QColor lineColor;
    QColor fillColor;
};

struct OverDraw_Image : OverDraw
{
    static constexpr int TypeCode = 3;
    TarnImageControl* imageSource = nullptr; // not owned
    QPointF pos;                             // where the centre of the source image goes
    QRectF rect;                             // widget rectangle, computed by the display
};

struct OverDraw_Text : OverDraw
{
    static constexpr int TypeCode = 4;
    QString text;
    QPointF pos;   // anchor point
    int size = 0;  // font size in points
    int flags = 0; // Qt::Alignment bits
    QColor color;
};
