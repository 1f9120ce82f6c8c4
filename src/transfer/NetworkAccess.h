#pragma once

class QNetworkAccessManager;
class QObject;

// Makes a network manager for the notes pane's followed links (the downloads are curl's), so that
// they follow the same proxy policy as the downloads: the platform's proxy settings (on Linux
// the http_proxy, https_proxy and no_proxy variables), looked up for each request. Call on the
// thread that will use the manager.
QNetworkAccessManager *NewNetworkAccess(QObject *parent);
