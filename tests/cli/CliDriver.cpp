#include "TestConfig.h"
#include "cli/RunCommandLine.h"

#include <QCoreApplication>

// The command line as norvel-dl runs it, pointed at the loopback server whose update page
// NORVEL_TEST_UPDATE_INFO_URL names. The program's own addresses are fixed when it is built,
// and a test server's port is known only when the test runs.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return RunCommandLine(app, testConfig(qEnvironmentVariable("NORVEL_TEST_UPDATE_INFO_URL")),
                          argc, argv);
}
