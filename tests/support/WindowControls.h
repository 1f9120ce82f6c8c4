#pragma once

#include "ui/ClickLabel.h"
#include "ui/WebBrowser.h"
#include "ui/bkDLControl.h"
#include "ui/dcButton.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <type_traits>

// The window's controls, found by their object names, for tests that look at or click them.
// A control that is missing or of another kind stays null and is named in missing.
struct WindowControls
{
    WindowControls() = default;
    explicit WindowControls(const QWidget &window)
    {
        const auto find = [this, &window](auto *&control, const char *name) {
            using T = std::remove_pointer_t<std::remove_reference_t<decltype(control)>>;
            control = window.findChild<T *>(QLatin1String(name));
            if (!control)
                missing.append(QLatin1String(name));
        };
        find(Label1, "Label1");
        find(Picture1, "Picture1");
        find(web1, "web1");
        find(Label2, "Label2");
        find(lblProg, "lblProg");
        find(DL, "DL");
        find(cmdbegin, "cmdbegin");
        find(cmdupdate, "cmdupdate");
        find(cmdrfwupdate, "cmdrfwupdate");
        find(cmdCancel, "cmdCancel");
        find(Label3, "Label3");
        find(Label4, "Label4");
        find(lblexit, "lblexit");
        find(Text1, "Text1");
        find(Text2, "Text2");
        find(lstOut, "lstOut");
    }

    // Names of the controls that were not found.
    QStringList missing;

    QLabel *Label1 = nullptr;
    QWidget *Picture1 = nullptr;
    WebBrowser *web1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *lblProg = nullptr;
    bkDLControl *DL = nullptr;
    dcButton *cmdbegin = nullptr;
    dcButton *cmdupdate = nullptr;
    dcButton *cmdrfwupdate = nullptr;
    dcButton *cmdCancel = nullptr;
    ClickLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    ClickLabel *lblexit = nullptr;
    QPlainTextEdit *Text1 = nullptr;
    QPlainTextEdit *Text2 = nullptr;
    QListWidget *lstOut = nullptr;
};

// The window makes its hidden store after its first frame, or from the event loop when it is
// not shown: waits for that (up to 5 s), then finds every control.
inline WindowControls windowControlsAfterStartUp(const QWidget &window)
{
    (void)QTest::qWaitFor(
        [&window] { return window.findChild<QListWidget *>(QStringLiteral("lstOut")); }, 5000);
    return WindowControls(window);
}
