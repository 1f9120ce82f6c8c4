#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// The current user's Internet settings set to a proxy by hand (with its bypass list), or to a
// configuration script's address (a PAC file), as Windows' settings store them (the
// DefaultConnectionSettings value: a header, then the proxy and the bypass list with their
// lengths, then the configuration script's), for as long as the object lives; the earlier value
// comes back at the end. Only for a Wine prefix of the tests' own: on Windows it would change
// the user's real settings. Nothing elsewhere.
class WindowsProxySettings
{
public:
    WindowsProxySettings(const QByteArray &proxy, const QByteArray &bypass,
                         const QByteArray &script = {})
    {
#ifdef Q_OS_WIN
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &m_key,
                            nullptr) != ERROR_SUCCESS) {
            m_key = nullptr;
            return;
        }
        DWORD size = 0;
        DWORD type = 0;
        if (RegQueryValueExW(m_key, kValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            m_earlier.resize(static_cast<qsizetype>(size));
            m_hadEarlier = RegQueryValueExW(m_key, kValue, nullptr, &type,
                                            reinterpret_cast<BYTE *>(m_earlier.data()),
                                            &size) == ERROR_SUCCESS;
        }
        QByteArray blob;
        auto dword = [&blob](quint32 value) {
            blob.append(reinterpret_cast<const char *>(&value), sizeof value);
        };
        dword(0x46); // the layout's version
        dword(1);    // a change counter
        // Direct, and with a proxy by hand, and with a configuration script.
        dword(0x1 | (proxy.isEmpty() ? 0 : 0x2) | (script.isEmpty() ? 0 : 0x4));
        dword(static_cast<quint32>(proxy.size()));
        blob += proxy;
        dword(static_cast<quint32>(bypass.size()));
        blob += bypass;
        dword(static_cast<quint32>(script.size()));
        blob += script;
        blob += QByteArray(32, '\0');
        m_set = RegSetValueExW(m_key, kValue, 0, REG_BINARY,
                               reinterpret_cast<const BYTE *>(blob.constData()),
                               static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
#else
        Q_UNUSED(proxy);
        Q_UNUSED(bypass);
        Q_UNUSED(script);
#endif
    }

    ~WindowsProxySettings()
    {
#ifdef Q_OS_WIN
        if (!m_key)
            return;
        if (m_hadEarlier)
            RegSetValueExW(m_key, kValue, 0, REG_BINARY,
                           reinterpret_cast<const BYTE *>(m_earlier.constData()),
                           static_cast<DWORD>(m_earlier.size()));
        else if (m_set)
            RegDeleteValueW(m_key, kValue);
        RegCloseKey(m_key);
#endif
    }

    WindowsProxySettings(const WindowsProxySettings &) = delete;
    WindowsProxySettings &operator=(const WindowsProxySettings &) = delete;

    bool isSet() const
    {
        return m_set;
    }

private:
#ifdef Q_OS_WIN
    static constexpr const wchar_t *kConnections =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t *kValue = L"DefaultConnectionSettings";
    HKEY m_key = nullptr;
    QByteArray m_earlier;
    bool m_hadEarlier = false;
#endif
    bool m_set = false;
};
