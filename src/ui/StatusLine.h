#pragma once

#include "ClickLabel.h"

// The window's status line: one line of text that the download commands replace. Assistive
// technology sees it as a status region: each new text is announced once, as it is set, without
// the focus moving; a text marked as a failure is announced as an alert. While it names a saved
// package it also works as a link to the package's folder: Tab reaches it, and a click, Return,
// Enter or Space emits clicked(). Otherwise the keyboard passes it by; a click still emits
// clicked(), for whoever decides that it then does nothing.
class StatusLine : public ClickLabel
{
    Q_OBJECT

public:
    explicit StatusLine(QWidget *parent = nullptr);

    // Replaces the text and announces it (an unchanged text too: the same result again is news).
    void setStatus(const QString &text);
    // Announces the current text again, as an alert: the last setStatus told of a failure.
    void markFailure();
    bool isFailure() const { return m_failure; }

    // Whether the line opens the folder of a saved package. Turning it off while the line has
    // the focus hands the focus on.
    void setOpensFolder(bool opens);
    bool opensFolder() const { return m_opensFolder; }

private:
    bool m_opensFolder = false;
    bool m_failure = false;
};
