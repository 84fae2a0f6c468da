#include "accessibility.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace Accessibility {
namespace {

class Hook;

constexpr const char *kHelper = "velkoHiddenHelper";

// The described widgets by address. The factory is asked about every object that has an accessible
// event, some of them from libraries built without type information (the web engine's), so it
// finds a widget's description without touching the object.
std::unordered_map<const QObject *, Hook *> &hooks()
{
    static std::unordered_map<const QObject *, Hook *> map;
    return map;
}

// The description rides on the widget as a child object, so it lives exactly as long as the widget.
class Hook : public QObject
{
public:
    Hook(QWidget *widget, Description description)
        : QObject(widget), m_widget(widget), m_description(std::move(description))
    {
        hooks()[widget] = this;
        // A widget on its way out gets no new interface: the cache would keep it past the widget.
        connect(widget, &QObject::destroyed, this, [this] { m_dying = true; });
    }
    ~Hook() override { hooks().erase(m_widget); }

    const Description &description() const { return m_description; }
    void setDescription(Description description) { m_description = std::move(description); }
    bool dying() const { return m_dying; }

private:
    const QObject *m_widget;
    Description m_description;
    bool m_dying = false;
};

Hook *hookOf(const QObject *object)
{
    const auto found = hooks().find(object);
    return found == hooks().end() ? nullptr : found->second;
}

// One painted area: a push button inside its widget's interface. Asks its widget for where it lies
// and what it is called each time, so it follows the areas as they change.
class AreaInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    AreaInterface(QAccessibleInterface *parent, QWidget *widget, const Hook *hook, int index)
        : m_parent(parent), m_widget(widget), m_hook(hook), m_index(index)
    {}

    bool isValid() const override { return m_widget && m_hook && m_index < areas().size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_parent->window(); }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? areas().at(m_index).name : QString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect area = areas().at(m_index).rect;
        return QRect(m_widget->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_widget || !m_widget->isVisible())
            state.invisible = true;
        if (m_widget && !m_widget->isEnabled())
            state.disabled = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && isValid() && m_widget->isEnabled() && m_hook->description().pressArea)
            m_hook->description().pressArea(m_index);
    }

private:
    QList<Area> areas() const { return m_hook ? m_hook->description().areas() : QList<Area>(); }

    QAccessibleInterface *m_parent;
    QPointer<QWidget> m_widget;
    QPointer<const Hook> m_hook;
    int m_index;
};

class DescribedWidget : public QAccessibleWidget
{
public:
    DescribedWidget(QWidget *widget, const Hook *hook)
        : QAccessibleWidget(widget, hook->description().role), m_hook(hook)
    {}

    ~DescribedWidget() override
    {
        for (const QAccessible::Id id : m_areaIds)
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        // A name the widget was given outright comes first, as with Qt's own widgets.
        if (m_hook && !(t == QAccessible::Name && !widget()->accessibleName().isEmpty())) {
            const Description &d = m_hook->description();
            if (t == QAccessible::Name && d.name)
                return d.name();
            if (t == QAccessible::Description && d.description)
                return d.description();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::Role role() const override { return m_hook ? m_hook->description().role : QAccessibleWidget::role(); }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && pressable()) {
            if (widget()->isEnabled())
                m_hook->description().press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    int childCount() const override { return int(shownChildren().size() + areas().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const std::vector<QAccessibleInterface *> shown = shownChildren();
        const int widgets = int(shown.size());
        if (index < 0)
            return nullptr;
        if (index < widgets)
            return shown[size_t(index)];
        const int area = index - widgets;
        if (area >= areas().size())
            return nullptr;
        while (int(m_areaIds.size()) <= area) {
            auto *iface =
                new AreaInterface(const_cast<DescribedWidget *>(this), widget(), m_hook, int(m_areaIds.size()));
            m_areaIds.push_back(QAccessible::registerAccessibleInterface(iface));
        }
        return QAccessible::accessibleInterface(m_areaIds[size_t(area)]);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const std::vector<QAccessibleInterface *> shown = shownChildren();
        for (size_t i = 0; i < m_areaIds.size(); ++i) {
            if (QAccessible::accessibleInterface(m_areaIds[i]) == child)
                return int(shown.size() + i);
        }
        const auto found = std::find(shown.cbegin(), shown.cend(), child);
        return found == shown.cend() ? -1 : int(found - shown.cbegin());
    }

private:
    // The child widgets Qt would list, hidden helpers left out.
    std::vector<QAccessibleInterface *> shownChildren() const
    {
        std::vector<QAccessibleInterface *> shown;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface *iface = QAccessibleWidget::child(i);
            if (iface && !(iface->object() && iface->object()->property(kHelper).toBool()))
                shown.push_back(iface);
        }
        return shown;
    }

    bool pressable() const { return m_hook && m_hook->description().press; }
    QList<Area> areas() const
    {
        return m_hook && m_hook->description().areas ? m_hook->description().areas() : QList<Area>();
    }

    QPointer<const Hook> m_hook;
    mutable std::vector<QAccessible::Id> m_areaIds;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    // Only widgets are described.
    const Hook *hook = hookOf(object);
    if (!hook || hook->dying())
        return nullptr;
    return new DescribedWidget(static_cast<QWidget *>(object), hook);
}

} // namespace

void describe(QWidget *widget, Description description)
{
    // Installed with the first widget, after the application's own factory: the last installed is
    // asked first, so a described standard widget (a label acting as a button) reads as described.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    if (Hook *hook = hookOf(widget))
        hook->setDescription(std::move(description));
    else
        new Hook(widget, std::move(description));
    // An interface made before, by an event of the widget under construction, would outlive the
    // description: it gives way to one that reads it.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !dynamic_cast<DescribedWidget *>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void setPushButton(QWidget *widget, std::function<void()> press, std::function<QString()> name)
{
    describe(widget, {.role = QAccessible::PushButton, .name = std::move(name), .press = std::move(press)});
}

void setDecoration(QWidget *widget)
{
    describe(widget, {.role = QAccessible::Whitespace});
}

void setHelper(QWidget *widget)
{
    widget->setProperty(kHelper, true);
    widget->setFocusPolicy(Qt::NoFocus);
}

void nameChanged(QWidget *widget)
{
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace Accessibility
