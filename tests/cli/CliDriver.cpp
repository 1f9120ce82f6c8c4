#include "TestConfig.h"
#include "cli/RunCommandLine.h"

#include <QCoreApplication>
#include <QFile>

// The command line as norvel-dl runs it, pointed at the loopback server whose update page
// NORVEL_TEST_UPDATE_INFO_URL names. The program's own addresses are fixed when it is built,
// and a test server's port is known only when the test runs. NORVEL_TEST_STALL_MS, when set,
// shortens the wait for a silent server; NORVEL_TEST_PACKAGE_SIGNER and
// NORVEL_TEST_PACKAGE_SIGNER_ROOTS (a PEM file) fix the packages' signer.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AppConfig config = testConfig(qEnvironmentVariable("NORVEL_TEST_UPDATE_INFO_URL"));
    bool ok = false;
    const int stallMs = qEnvironmentVariableIntValue("NORVEL_TEST_STALL_MS", &ok);
    if (ok && stallMs > 0)
        config.stallTimeoutMs = stallMs;
    // The packages' signer as a build would fix it, and a PEM file of its roots.
    config.packageSigner = qEnvironmentVariable("NORVEL_TEST_PACKAGE_SIGNER");
    QFile roots(qEnvironmentVariable("NORVEL_TEST_PACKAGE_SIGNER_ROOTS"));
    if (!roots.fileName().isEmpty() && roots.open(QIODevice::ReadOnly))
        config.packageSignerRoots = roots.readAll();
    return RunCommandLine(app, config, argc, argv);
}
