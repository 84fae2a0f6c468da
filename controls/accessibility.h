#pragma once

#include <QAccessible>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// What assistive technology (a screen reader, through AT-SPI) is told about widgets that paint
// themselves: Qt's own interfaces only know its standard widgets, and reads a plain QWidget as an
// unnamed pane. A widget is described once, usually by its own constructor; the description is read
// whenever a screen reader asks, so names and painted children may change afterwards.
namespace Accessibility {

// A thing painted into a widget that a screen reader reaches as a child object of its own, known by
// a key that stays the same for as long as the thing is there.
struct Child
{
    QAccessible::Role role = QAccessible::StaticText;
    QString name{};
    QString description{};
    QRect rect{}; // in the widget's coordinates
    bool pressable = false;
    bool focusable = false;
    bool focused = false;
};

struct Description
{
    QAccessible::Role role = QAccessible::PushButton;
    // Read when the widget has no accessibleName. The braces let a caller name only the members it sets.
    std::function<QString()> name{};
    std::function<QString()> description{};
    // What a click does, for the press action; none for a widget that is not pressed.
    std::function<void()> press{};
    // Painted children by key, in the order a screen reader reads them (after the child widgets),
    // what each one is, and what pressing one does.
    std::function<QList<int>()> childKeys{};
    std::function<std::optional<Child>(int)> child{};
    std::function<void(int)> pressChild{};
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

// Tells a listening screen reader what became of a painted child: it came (ObjectCreated), went
// (ObjectDestroyed, after which its key may serve a new one), was renamed (NameChanged), says
// something else (DescriptionChanged) or took the keyboard focus (Focus).
void childEvent(QWidget *widget, int key, QAccessible::Event event);

} // namespace Accessibility
