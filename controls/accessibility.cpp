#include "accessibility.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <optional>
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

// Something painted into a widget, read as an object of its own with no children, which a screen
// reader may press. What it is, it asks its widget's description each time.
class PaintedInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PaintedInterface(QAccessibleInterface *parent, QWidget *widget, const Hook *hook)
        : m_parent(parent), m_widget(widget), m_hook(hook)
    {}

    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_parent->window(); }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    QRect onScreen(const QRect &inWidget) const
    {
        return m_widget ? QRect(m_widget->mapToGlobal(inWidget.topLeft()), inWidget.size()) : QRect();
    }

    QAccessibleInterface *m_parent;
    QPointer<QWidget> m_widget;
    QPointer<const Hook> m_hook;
};

// One painted child, known by its key: reads what it is from its widget's description each time.
class ChildInterface : public PaintedInterface
{
public:
    ChildInterface(QAccessibleInterface *parent, QWidget *widget, const Hook *hook, int key)
        : PaintedInterface(parent, widget, hook), m_key(key)
    {}

    bool isValid() const override { return m_widget && m_hook && read().has_value(); }

    QAccessible::Role role() const override
    {
        const auto c = read();
        return c ? c->role : QAccessible::NoRole;
    }

    QString text(QAccessible::Text t) const override
    {
        const auto c = read();
        if (!c)
            return {};
        if (t == QAccessible::Name)
            return c->name;
        if (t == QAccessible::Description)
            return c->description;
        return {};
    }

    QRect rect() const override
    {
        const auto c = read();
        return c ? onScreen(c->rect) : QRect();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto c = read();
        if (!c || !m_widget || !m_widget->isVisible())
            state.invisible = true;
        if (c) {
            state.focusable = c->focusable;
            state.focused = c->focused && m_widget && m_widget->hasFocus();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        const auto c = read();
        return c && c->pressable ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString &action) override
    {
        const auto c = read();
        if (action == pressAction() && c && c->pressable && m_widget->isEnabled() && m_hook->description().pressChild)
            m_hook->description().pressChild(m_key);
    }

    int key() const { return m_key; }

private:
    std::optional<Child> read() const
    {
        if (!m_hook || !m_hook->description().child)
            return std::nullopt;
        return m_hook->description().child(m_key);
    }

    int m_key;
};

class DescribedWidget : public QAccessibleWidget
{
public:
    DescribedWidget(QWidget *widget, const Hook *hook)
        : QAccessibleWidget(widget, hook->description().role), m_hook(hook)
    {}

    ~DescribedWidget() override
    {
        for (const auto &[key, id] : m_childIds)
            QAccessible::deleteAccessibleInterface(id);
    }

    // The interface of a painted child, made on first use and kept until the child goes.
    QAccessibleInterface *childByKey(int key) const
    {
        if (const auto found = m_childIds.find(key); found != m_childIds.end())
            return QAccessible::accessibleInterface(found->second);
        auto *iface = new ChildInterface(const_cast<DescribedWidget *>(this), widget(), m_hook, key);
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(iface);
        m_childIds.emplace(key, id);
        return iface;
    }

    void dropChild(int key)
    {
        if (const auto found = m_childIds.find(key); found != m_childIds.end()) {
            QAccessible::deleteAccessibleInterface(found->second);
            m_childIds.erase(found);
        }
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

    int childCount() const override { return int(shownChildren().size() + childKeys().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const std::vector<QAccessibleInterface *> shown = shownChildren();
        const int widgets = int(shown.size());
        if (index < 0)
            return nullptr;
        if (index < widgets)
            return shown[size_t(index)];
        const QList<int> keys = childKeys();
        return index - widgets < keys.size() ? childByKey(keys.at(index - widgets)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const std::vector<QAccessibleInterface *> shown = shownChildren();
        if (const auto *painted = dynamic_cast<const ChildInterface *>(child); painted && painted->parent() == this) {
            const qsizetype at = childKeys().indexOf(painted->key());
            return at < 0 ? -1 : int(shown.size()) + int(at);
        }
        const auto found = std::find(shown.cbegin(), shown.cend(), child);
        return found == shown.cend() ? -1 : int(found - shown.cbegin());
    }

    QAccessibleInterface *focusChild() const override
    {
        if (widget()->hasFocus()) {
            for (const int key : childKeys()) {
                const auto c = m_hook->description().child(key);
                if (c && c->focused)
                    return childByKey(key);
            }
        }
        return QAccessibleWidget::focusChild();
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
    QList<int> childKeys() const
    {
        return m_hook && m_hook->description().childKeys && m_hook->description().child
                   ? m_hook->description().childKeys()
                   : QList<int>();
    }

    QPointer<const Hook> m_hook;
    mutable std::map<int, QAccessible::Id> m_childIds;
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

void childEvent(QWidget *widget, int key, QAccessible::Event event)
{
    auto *described = dynamic_cast<DescribedWidget *>(QAccessible::queryAccessibleInterface(widget));
    if (!described)
        return;
    QAccessibleEvent update(described->childByKey(key), event);
    QAccessible::updateAccessibility(&update);
    if (event == QAccessible::ObjectDestroyed)
        described->dropChild(key);
}

} // namespace Accessibility
