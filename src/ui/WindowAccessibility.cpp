#include "WindowAccessibility.h"

#include "ClickLabel.h"
#include "NotesPaneAccessibility.h"
#include "StatusLine.h"
#include "WebBrowser.h"
#include "bkDLControl.h"
#include "texts/PercentText.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace {

const char *const kHiddenProperty = "norvelHiddenFromAccessibility";
const char *const kNoticeProperty = "norvelStatusNotice";

bool isHidden(const QWidget *widget)
{
    return widget->property(kHiddenProperty).toBool();
}

// The top-level window: a frame named by its caption, whose children leave out the hidden
// controls.
class WindowInterface : public QAccessibleWidget
{
public:
    explicit WindowInterface(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        return int(shownChildren().indexOf(qobject_cast<QWidget *>(child->object())));
    }

private:
    QList<QWidget *> shownChildren() const
    {
        QList<QWidget *> shown;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !isHidden(child))
                shown.append(child);
        }
        return shown;
    }
};

// The download strip as a progress bar, 0 to 100 per cent.
class StripInterface : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit StripInterface(bkDLControl *strip) : QAccessibleWidget(strip, QAccessible::ProgressBar)
    {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(percent()) + QLatin1Char('%');
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant &) override {} // the download sets it, nobody else
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    int percent() const { return WholePercent(static_cast<bkDLControl *>(widget())->fraction()); }
};

// A link label: a link named by its text, described by its tool tip, pressed like a click.
class LinkInterface : public QAccessibleWidget
{
public:
    explicit LinkInterface(ClickLabel *link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<ClickLabel *>(widget())->text();
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            emit static_cast<ClickLabel *>(widget())->clicked();
    }
};

// What a status line announces: a notice with the line's text, inside the line. Readers speak a
// notice when it is shown, and this one is shown only by announce() (a widget's notice would be
// shown, and spoken, with the window too).
class StatusNotice : public QAccessibleInterface
{
public:
    explicit StatusNotice(QWidget *line) : m_line(line) {}

    bool isValid() const override { return !m_line.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_line ? m_line->window()->windowHandle() : nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_line ? QAccessible::queryAccessibleInterface(m_line) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return m_line && t == QAccessible::Name ? static_cast<QLabel *>(m_line.data())->text()
                                                : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_line)
            return {};
        return QRect(m_line->mapToGlobal(QPoint(0, 0)), m_line->size());
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_line || !m_line->isVisible();
        return s;
    }

private:
    QPointer<QWidget> m_line;
};

// The notice of a status line, made at its first announcement and removed with the line.
QAccessibleInterface *noticeOf(QWidget *line, bool make)
{
    const auto id = QAccessible::Id(line->property(kNoticeProperty).toUInt());
    if (id)
        return QAccessible::accessibleInterface(id);
    if (!make)
        return nullptr;
    auto *notice = new StatusNotice(line);
    const QAccessible::Id made = QAccessible::registerAccessibleInterface(notice);
    line->setProperty(kNoticeProperty, made);
    QObject::connect(line, &QObject::destroyed,
                     [made] { QAccessible::deleteAccessibleInterface(made); });
    return notice;
}

// The status line: a status bar named by its text, holding the notice that announces it. While it
// names a saved package it is also a link to the package's folder, which its description and its
// press action tell of.
class StatusInterface : public QAccessibleWidget
{
public:
    explicit StatusInterface(StatusLine *line) : QAccessibleWidget(line, QAccessible::StatusBar) {}

    int childCount() const override { return noticeOf(widget(), false) ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? noticeOf(widget(), false) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child == noticeOf(widget(), false) ? 0 : -1;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return line()->text();
        // Otherwise its tool tip, as for any widget: after a failure, the cause.
        if (t == QAccessible::Description)
            return line()->opensFolder() ? QStringLiteral("按回车键或空格键打开升级包所在的文件夹")
                                         : line()->toolTip();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return line()->opensFolder() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction() && line()->opensFolder())
            emit line()->clicked();
    }

private:
    StatusLine *line() const { return static_cast<StatusLine *>(widget()); }
};

// A control kept out of sight: it reports itself invisible, with no role, text or children, so
// that nothing of it reaches a reader, whichever way the reader comes to it.
class HiddenInterface : public QAccessibleWidget
{
public:
    explicit HiddenInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = true;
        s.offscreen = true;
        return s;
    }
    QStringList actionNames() const override { return {}; }
    void *interface_cast(QAccessible::InterfaceType) override { return nullptr; }
};

QAccessibleInterface *windowInterfaces(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (isHidden(w))
            return new HiddenInterface(widget);
    }
    if (className == QLatin1String("frmDLTest"))
        return new WindowInterface(widget);
    if (className == QLatin1String("bkDLControl"))
        return new StripInterface(static_cast<bkDLControl *>(widget));
    if (className == QLatin1String("WebBrowser"))
        return NotesPaneAccessibility::create(static_cast<WebBrowser *>(widget));
    if (className == QLatin1String("StatusLine"))
        return new StatusInterface(static_cast<StatusLine *>(widget));
    if (className == QLatin1String("ClickLabel"))
        return new LinkInterface(static_cast<ClickLabel *>(widget));
    return nullptr;
}

} // namespace

namespace WindowAccessibility {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(windowInterfaces);
        return true;
    }();
    Q_UNUSED(installed);
}

void hide(QWidget *widget)
{
    widget->setProperty(kHiddenProperty, true);
}

void announce(QWidget *widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *notice = noticeOf(widget, true);
    // The name first: readers keep an object's name until told it changed, and would speak the
    // notice's earlier text.
    QAccessibleEvent renamed(notice, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    QAccessibleEvent shown(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void alert(QWidget *widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace WindowAccessibility
