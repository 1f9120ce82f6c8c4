#include "StatusLine.h"

#include "WindowAccessibility.h"

StatusLine::StatusLine(QWidget *parent) : ClickLabel(QString(), parent)
{
    setTabFocus(false); // until it names a saved package
}

void StatusLine::setStatus(const QString &text)
{
    m_failure = false;
    setText(text);
    // Nothing is announced before the window is on the screen: at start a reader presents the
    // window and its focused button, not the first status.
    if (window()->isVisible())
        WindowAccessibility::announce(this);
}

void StatusLine::markFailure()
{
    m_failure = true;
    if (window()->isVisible())
        WindowAccessibility::alert(this);
}

void StatusLine::setOpensFolder(bool opens)
{
    m_opensFolder = opens;
    setTabFocus(opens);
    if (!opens && hasFocus())
        focusNextChild();
}
