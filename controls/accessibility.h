#pragma once

#include <QAccessible>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

// What assistive technology (a screen reader, through AT-SPI) is told about widgets that paint
// themselves: Qt's own interfaces only know its standard widgets, and reads a plain QWidget as an
// unnamed pane. A widget is described once, usually by its own constructor; the description is read
// whenever a screen reader asks, so names and areas may change afterwards.
namespace Accessibility {

// A clickable area painted into a widget, in the widget's coordinates.
struct Area
{
    QRect rect;
    QString name;
};

struct Description
{
    QAccessible::Role role = QAccessible::PushButton;
    // Read when the widget has no accessibleName. The braces let a caller name only the members it sets.
    std::function<QString()> name{};
    std::function<QString()> description{};
    // What a click does, for the press action; none for a widget that is not pressed.
    std::function<void()> press{};
    // Clickable areas, read as push buttons inside the widget, and what a click on one of them does.
    std::function<QList<Area>()> areas{};
    std::function<void(int)> pressArea{};
};

// Gives `widget` an interface that reads as `description` says.
void describe(QWidget *widget, Description description);

// The common cases: a surface that acts on a click, named by its accessibleName or by `name`...
void setPushButton(QWidget *widget, std::function<void()> press, std::function<QString()> name = {});
// ... and a picture that only decorates, which screen readers pass over.
void setDecoration(QWidget *widget);

// A hidden helper (a widget that holds a value for the program, never seen by the person) is left
// out of the tree a screen reader walks. Its parent must be described.
void setHelper(QWidget *widget);

// Tells a listening screen reader that what the widget is called has changed.
void nameChanged(QWidget *widget);

} // namespace Accessibility
