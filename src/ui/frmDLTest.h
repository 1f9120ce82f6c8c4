#pragma once

#include "AppConfig.h"
#include "controller/DownloadView.h"

#include <QPixmap>
#include <QWidget>
#include <memory>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class ClickLabel;
class WebBrowser;
class bkDLControl;
class dcButton;
class DownloadController;
class FocusFollow;
class SaveFolder;
class StatusLine;

// The program's only window: the notes pane, the status line, the download strip, the four
// command buttons, the two links and three controls kept below the client area (the package
// addresses and the activity log). Closing it ends the program at once. It is the view its
// download controller works on.
class frmDLTest : public QWidget, public DownloadView
{
    Q_OBJECT

public:
    // Builds the controls and runs the start-up sequence (Form_Load) before returning, so that
    // the first frame shows the check under way. Its network work starts right after that
    // frame has been painted (at once from the event loop when the window is not shown), and so
    // do the controls that frame does not need: Text1, Text2 and lstOut, made earlier only when
    // asked for. component is the download component to place in the strip (the window takes it
    // over); by default the real one. Every control carries its name (Label1, cmdbegin, ...) as
    // its object name.
    explicit frmDLTest(const AppConfig &config, bkDLControl *component = nullptr);
    ~frmDLTest() override;

    DownloadController &controller() { return *m_controller; }
    const DownloadController &controller() const { return *m_controller; }

    // Index of the activity log's top visible row.
    int logTopRow() const;

    // The view the controller works on.
    const AppConfig &config() const override { return m_config; }
    // The executable's folder with exactly one trailing native separator; fixed at start-up.
    QString AppDir() const override { return m_appDir; }
    QString infoPageFolder() override;
    QString packageFolder() override;
    void setStatus(const QString &text) override;
    void setStatusToolTip(const QString &text, bool opensFolder) override;
    // Through the same shell layer as the home-page link.
    void openFolder(const QString &folder) override;
    // Appends "> " + text to the activity log and scrolls it the way the log always has.
    void AddLog(const QString &text) override;
    void setButtonEnabled(Button button, bool enabled) override;
    QString antivirusAddress() const override;
    QString firewallAddress() const override;
    void setPackageAddresses(const QString &antivirus, const QString &firewall) override;
    void ClearNotes() override;
    void ShowNotes(const QString &notes) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    dcButton *button(Button role) const;
    void createControls(bkDLControl *component);
    void createHiddenStore();
    void Form_Load();
    // With no face that draws Chinese, says so on standard error and in the log.
    void warnWithoutChineseFace();
    void afterFirstFrame();
    // Gives the focus to the check button, if enabled, once the running handler has ended.
    void focusCheckLater();
    void Label3_Click();
    void lblexit_Click();
    void web1_DocumentComplete(QObject *browser, const QString &url);
    void web1_NewWindow2(QObject *window, bool *cancel);

    // The controls, by the names the program knows them by.
    QLabel *Label1 = nullptr;
    QWidget *Picture1 = nullptr;
    WebBrowser *web1 = nullptr;
    QLabel *Label2 = nullptr;
    StatusLine *lblProg = nullptr;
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

    AppConfig m_config;
    QString m_appDir;
    std::unique_ptr<SaveFolder> m_saveFolder; // made with AppDir at start-up
    QPixmap m_background;
    DownloadController *m_controller = nullptr;
    FocusFollow *m_focusFollow = nullptr;
    bool m_firstFrameSeen = false;
    bool m_progressStep = false; // while the controller handles a Progress event
};
