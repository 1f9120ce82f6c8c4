#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the keyboard focus on a row of buttons that commands enable and disable. When the
// focused button is disabled (by its own command or by an event such as a completed download),
// Qt hands the focus to whatever comes next at that moment, often a link or nothing; once the
// command or event has run to its end, this moves it to the next enabled button of the row after
// the one that lost it, wrapping round. When no button of the row is enabled, the focus stays
// where Qt put it.
class FocusFollow : public QObject
{
    Q_OBJECT

public:
    // buttons in tab order; they must outlive nothing in particular (gone ones are skipped).
    explicit FocusFollow(const QList<QWidget *> &buttons, QObject *parent = nullptr);

    // The first enabled button of the row, or null.
    QWidget *firstEnabled() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void settle();

    QList<QPointer<QWidget>> m_buttons;
    // The button that lost the focus by being disabled; set while a settle is pending.
    QPointer<QWidget> m_lost;
};
