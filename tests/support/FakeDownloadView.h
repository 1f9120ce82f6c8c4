#pragma once

#include "TestConfig.h"
#include "controller/DownloadView.h"

#include <QStringList>
#include <array>
#include <optional>
#include <utility>

// A plain stand-in for the window, no widgets: it keeps what the controller shows and reads.
// The buttons start enabled, as the window's do when they are created.
class FakeDownloadView : public DownloadView
{
public:
    explicit FakeDownloadView(AppConfig config = testConfig(), QString appDir = QString())
        : m_config(std::move(config)), m_appDir(std::move(appDir))
    {}

    const AppConfig &config() const override { return m_config; }
    QString AppDir() const override { return m_appDir; }
    // AppDir unless a test names other folders.
    QString infoPageFolder() override { return pageFolder.isNull() ? m_appDir : pageFolder; }
    QString packageFolder() override { return packagesFolder.isNull() ? m_appDir : packagesFolder; }
    void setStatus(const QString &text) override { status = text; }
    void setStatusToolTip(const QString &text, bool opensFolder) override
    {
        statusToolTip = text;
        statusOpensFolder = opensFolder;
    }
    void openFolder(const QString &folder) override { openedFolders.append(folder); }
    void AddLog(const QString &text) override { log.append(QStringLiteral("> ") + text); }
    void setButtonEnabled(Button button, bool enabled) override
    {
        enabled_[size_t(button)] = enabled;
    }
    QString antivirusAddress() const override { return antivirus; }
    QString firewallAddress() const override { return firewall; }
    void setPackageAddresses(const QString &av, const QString &fw) override
    {
        antivirus = av;
        firewall = fw;
    }
    void ClearNotes() override
    {
        notes.reset();
        ++clears;
    }
    void ShowNotes(const QString &text) override { notes = text; }

    bool isEnabled(Button button) const { return enabled_[size_t(button)]; }
    // "1"/"0" for check, antivirus, firewall, cancel, as buttonFlags() gives them for the window.
    QString flags() const
    {
        QString f;
        for (bool e : enabled_)
            f += e ? QLatin1Char('1') : QLatin1Char('0');
        return f;
    }

    QString pageFolder;     // null: AppDir
    QString packagesFolder; // null: AppDir
    QString status;
    QString statusToolTip;
    bool statusOpensFolder = false;
    QStringList openedFolders;
    QStringList log; // lines as the window's log shows them, "> " included
    QString antivirus;
    QString firewall;
    std::optional<QString> notes; // empty while the pane is blank
    int clears = 0;

private:
    AppConfig m_config;
    QString m_appDir;
    std::array<bool, 4> enabled_{true, true, true, true};
};
