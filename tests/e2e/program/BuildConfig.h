#pragma once

#include "TestConfig.h"

// Stands in for the generated BuildConfig.h when the test's copy of the program compiles its
// own main.cpp: the update page is the one NORVEL_TEST_UPDATE_INFO_URL names, since the
// program's address is fixed when it is built and a test server's port is known only when the
// test runs.
inline AppConfig buildConfig()
{
    return testConfig(qEnvironmentVariable("NORVEL_TEST_UPDATE_INFO_URL"));
}
