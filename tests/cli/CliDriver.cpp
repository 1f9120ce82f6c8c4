#include "TestConfig.h"
#include "cli/RunCommandLine.h"

#include <QCoreApplication>

// The command line as norvel-dl runs it, pointed at the loopback server whose update page
// NORVEL_TEST_UPDATE_INFO_URL names. The program's own addresses are fixed when it is built,
// and a test server's port is known only when the test runs. NORVEL_TEST_STALL_MS, when set,
// shortens the wait for a silent server.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AppConfig config = testConfig(qEnvironmentVariable("NORVEL_TEST_UPDATE_INFO_URL"));
    bool ok = false;
    const int stallMs = qEnvironmentVariableIntValue("NORVEL_TEST_STALL_MS", &ok);
    if (ok && stallMs > 0)
        config.stallTimeoutMs = stallMs;
    return RunCommandLine(app, config, argc, argv);
}
