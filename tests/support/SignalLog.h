#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <type_traits>

// Records the signals of one or more objects in the order they are raised, with their
// arguments, so that a test can compare whole sequences of events.
class SignalLog
{
public:
    struct Event
    {
        QString name;
        QVariantList args;
    };

    // Records every emission of signal under name; the signal may be one the sender inherits.
    template <typename Object, typename Sender, typename... Args>
    void watch(const Object *sender, void (Sender::*signal)(Args...), const QString &name)
    {
        QObject::connect(sender, signal, &m_receiver, [this, name](Args... args) {
            m_events.append({name, QVariantList{QVariant::fromValue(
                                       static_cast<std::decay_t<Args>>(args))...}});
        });
    }

    const QList<Event> &events() const { return m_events; }
    void clear() { m_events.clear(); }

    int count(const QString &name) const
    {
        int n = 0;
        for (const Event &e : m_events)
            n += e.name == name ? 1 : 0;
        return n;
    }

    // Arguments of the last emission of name; empty when there was none.
    QVariantList lastArgs(const QString &name) const
    {
        for (auto it = m_events.crbegin(); it != m_events.crend(); ++it) {
            if (it->name == name)
                return it->args;
        }
        return {};
    }

    // The names separated by spaces, a run of the same name written once: "started progress
    // completed" for any number of progress events in a row.
    QString sequence() const
    {
        QStringList names;
        for (const Event &e : m_events) {
            if (names.isEmpty() || names.constLast() != e.name)
                names.append(e.name);
        }
        return names.join(QLatin1Char(' '));
    }

private:
    QObject m_receiver; // ends the connections with the log
    QList<Event> m_events;
};
