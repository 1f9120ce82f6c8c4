#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVector>

// The scheme of the marks MarkNewWindowLinks() puts in place of an href.
inline constexpr QStringView NewWindowScheme = u"x-new-window";

// Markup with its new-window links marked, and the addresses they had.
struct MarkedMarkup
{
    QString html;
    QVector<QUrl> newWindowLinks; // newWindowLinks[i] is the href of the link marked i
};

// Prepares markup for the notes pane, whose rich-text view forgets an anchor's target: every
// <a> whose target asks for a new window (any target but an empty one, _self, _top or _parent)
// gets the href "x-new-window:<i>", i counting such links from 0, so that a click on it can be
// told apart. Anchors without an href or target, and everything else, are left as written. Pure.
MarkedMarkup MarkNewWindowLinks(const QString &html);
