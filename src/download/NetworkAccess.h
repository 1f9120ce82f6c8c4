#pragma once

class QNetworkAccessManager;
class QObject;

// Makes a network manager for the program. Every manager it uses (the downloads and the notes
// pane) comes from here, so that all of them follow one proxy policy: the platform's proxy
// settings (on Linux the http_proxy, https_proxy and no_proxy variables), looked up for each
// request. Call on the thread that will use the manager.
QNetworkAccessManager *NewNetworkAccess(QObject *parent);
